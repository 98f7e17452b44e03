"""What one end-to-end run costs beside the program itself: the prefix copy,
the private X server, Wine's start in a fresh prefix and the stop; and the
bare stub's start-to-exit in a warm prefix. Medians of a few rounds."""

import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'tests' / 'e2e'))
import harness  # noqa: E402

ROUNDS = int(os.environ.get('ROUNDS', '5'))
GOAL_OVERHEAD = 2.0


def timed(fn):
    start = time.monotonic()
    result = fn()
    return time.monotonic() - start, result


def wine_exit(wine):
    return subprocess.run(['wine', 'cmd', '/c', 'exit'], env=wine.env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120)


def main():
    harness.pristine_prefix('win64')
    names = ('prefix copy + display', 'stop (wineserver -k, display, copy removed)',
             'Wine start in the fresh copy (cmd /c exit)', 'Wine start, warm (cmd /c exit)',
             'bare stub, warm prefix')
    rows = {k: [] for k in names}
    for _ in range(ROUNDS):
        wine = harness.Wine()
        t, _ = timed(wine.__enter__)
        rows[names[0]].append(t)
        rows[names[2]].append(timed(lambda: wine_exit(wine))[0])
        rows[names[3]].append(statistics.median(timed(lambda: wine_exit(wine))[0]
                                                for _ in range(3)))
        stub = []
        for _ in range(3):
            t, code = timed(lambda: wine.run(harness.PKGSETUP_EXE))
            assert code == harness.EXIT_NO_PACKAGE, code
            stub.append(t)
        rows[names[4]].append(statistics.median(stub))
        t, _ = timed(wine.close)
        rows[names[1]].append(t)
    med = {k: statistics.median(v) for k, v in rows.items()}
    for k in names:
        print(f'{k:46s} {med[k]:6.2f} s  (median of {ROUNDS})')
    ours = med[names[0]] + med[names[1]]
    floor = med[names[2]] - med[names[3]]
    print(f'harness overhead per run (copy, display, stop): {ours:.2f} s '
          f'(goal < {GOAL_OVERHEAD:.1f} s): {"met" if ours < GOAL_OVERHEAD else "NOT MET"}')
    print(f"plus Wine's own first start in a fresh prefix (floor of any fresh prefix "
          f'per run): {floor:.2f} s')
    print(f'bare stub start-to-exit, warm prefix: {med[names[4]]:.2f} s')


if __name__ == '__main__':
    main()
