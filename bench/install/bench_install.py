"""Unattended installation under Wine: pkgsetup.exe against NSIS on the
same tree. See run.sh."""

import os
import random
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / 'tests' / 'e2e'))
import harness  # noqa: E402

DELIBERATE_WAIT = 3.0  # the 2 s start timer and the 1 s pause before the end
GOAL = 0.8

SCRIPT = ('[locale]\r\nBench Setup\r\nInstall into:\r\nC:\\unused\r\nInstall\r\nCancel\r\n'
          'Copying\r\n[]\r\n')

NSIS_SCRIPT = '''Unicode true
Target amd64-unicode
SetCompressor zlib
Name "Bench"
OutFile "{out}"
InstallDir "C:\\unused"
RequestExecutionLevel admin
SilentInstall silent
Section
  SetOutPath "$INSTDIR"
  File /r "{tree}/*.*"
SectionEnd
'''


def make_tree(root, total_mib, files):
    """About `files` files in nested directories adding up to total_mib:
    60 % text-like (compressible), 40 % random bytes."""
    rng = random.Random(20141020)
    words = ['power', 'mains', 'battery', 'shutdown', 'delay', 'alert', 'device', 'server',
             'voltage', 'restored', 'minutes', 'load', 'event', 'host']
    corpus = ' '.join(rng.choice(words) + str(rng.randrange(100)) for _ in range(400000)).encode()
    mean = total_mib * 1024 * 1024 // files
    for i in range(files):
        d = root / ('group%02d' % (i % 16)) / ('part%d' % (i % 5))
        d.mkdir(parents=True, exist_ok=True)
        size = rng.randrange(mean // 4, mean * 7 // 4)
        text = i % 5 < 3
        if text:
            start = rng.randrange(0, len(corpus) - 1)
            data = (corpus[start:] + corpus)[:size]
            while len(data) < size:
                data += corpus[:size - len(data)]
        else:
            data = rng.randbytes(size)
        (d / ('file%04d.%s' % (i, 'log' if text else 'bin'))).write_bytes(data)


def peak_kib(pid):
    """VmHWM of the process, or 0 once it is gone."""
    try:
        for line in Path(f'/proc/{pid}/status').read_text().splitlines():
            if line.startswith('VmHWM:'):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def timed_install(wine, exe, *args):
    start = time.monotonic()
    proc = wine.start(exe, *args)
    peak = 0
    while proc.poll() is None:
        peak = max(peak, peak_kib(proc.pid))
        time.sleep(0.02)
    elapsed = time.monotonic() - start
    code = wine.wait(proc)
    if code != 0:
        raise SystemExit(f'bench: {exe} ended with {code}')
    return elapsed, peak


def main():
    total_mib = int(sys.argv[1]) if len(sys.argv) > 1 else 128
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    work = harness.E2E_WORK
    work.mkdir(parents=True, exist_ok=True)
    tree = work / f'tree-{total_mib}-{files}'
    done = work / f'tree-{total_mib}-{files}.done'
    if not done.exists():
        shutil.rmtree(tree, ignore_errors=True)
        make_tree(tree, total_mib, files)
        done.write_text('')
    ours = harness.pack(tree, SCRIPT, work / 'ours.exe')
    nsi = work / 'bench.nsi'
    theirs = work / 'nsis.exe'
    nsi.write_text(NSIS_SCRIPT.format(out=theirs, tree=tree))
    subprocess.run(['makensis', '-V1', str(nsi)], check=True)
    # One small file each: what a run costs before any real work (Wine's
    # process start and end, and for ours the deliberate waits).
    tiny = work / 'tiny'
    tiny.mkdir(exist_ok=True)
    (tiny / 'readme.txt').write_text('tiny\n')
    ours_tiny = harness.pack(tiny, SCRIPT, work / 'ours-tiny.exe')
    theirs_tiny = work / 'nsis-tiny.exe'
    (work / 'tiny.nsi').write_text(NSIS_SCRIPT.format(out=theirs_tiny, tree=tiny))
    subprocess.run(['makensis', '-V1', str(work / 'tiny.nsi')], check=True)
    size = sum(p.stat().st_size for p in tree.rglob('*') if p.is_file())
    print(f'tree: {files} files, {size / 2**20:.1f} MiB (60 % text-like, 40 % random); '
          f'ours {ours.stat().st_size / 2**20:.1f} MiB (pkgtool, deflate 6), '
          f'NSIS {theirs.stat().st_size / 2**20:.1f} MiB (zlib, not solid)')

    floor_exe = Path(os.environ['FLOOR_EXE'])
    times = {'ours': [], 'nsis': [], 'floor': [], 'free': [], 'ours-tiny': [], 'nsis-tiny': [],
             'floor-tiny': []}
    peaks = []
    with harness.Wine(display=True) as wine:
        exe_ours = wine.install_exe(ours, 'ours.exe')
        exe_nsis = wine.install_exe(theirs, 'nsis.exe')
        exe_ours_tiny = wine.install_exe(ours_tiny, 'ours-tiny.exe')
        exe_nsis_tiny = wine.install_exe(theirs_tiny, 'nsis-tiny.exe')
        exe_floor = wine.install_exe(floor_exe, 'floor.exe')
        for n in range(rounds):
            times['ours-tiny'].append(timed_install(wine, exe_ours_tiny, 'C:\\tiny-ours')[0])
            times['nsis-tiny'].append(timed_install(wine, exe_nsis_tiny, '/S', '/D=C:\\tiny-nsis')[0])
            times['floor-tiny'].append(
                timed_install(wine, exe_floor, exe_ours_tiny, 'C:\\tiny-floor')[0])
            order = ('ours', 'nsis', 'floor', 'free')
            if n % 2:
                order = order[::-1]
            for side in order:
                target = f'C:\\bench-{side}'
                shutil.rmtree(wine.unix_path(target), ignore_errors=True)
                # The last run's 130 MiB must not still be on their way to
                # the disk while this one is timed.
                os.sync()
                wine.settle()
                if side == 'ours':
                    elapsed, peak = timed_install(wine, exe_ours, target)
                    peaks.append(peak)
                elif side == 'floor':
                    elapsed, _ = timed_install(wine, exe_floor, exe_ours, target)
                elif side == 'free':
                    elapsed, _ = timed_install(wine, exe_floor, exe_ours, target, '--free')
                else:
                    elapsed, _ = timed_install(wine, exe_nsis, '/S', '/D=' + target)
                times[side].append(elapsed)
                installed = sum(p.stat().st_size for p in wine.unix_path(target).rglob('*')
                                if p.is_file())
                if installed < size:
                    raise SystemExit(f'bench: {side} installed {installed} of {size} bytes')
        for side in ('ours', 'nsis', 'floor', 'free'):
            shutil.rmtree(wine.unix_path(f'C:\\bench-{side}'), ignore_errors=True)

    ours_med = statistics.median(times['ours'])
    nsis_med = statistics.median(times['nsis'])
    net = ours_med - DELIBERATE_WAIT
    print(f'pkgsetup.exe C:\\dir     {ours_med:6.2f} s  (median of {rounds}; '
          + ', '.join(f'{t:.2f}' for t in times['ours']) + ')')
    print(f'NSIS /S /D=C:\\dir       {nsis_med:6.2f} s  (median of {rounds}; '
          + ', '.join(f'{t:.2f}' for t in times['nsis']) + ')')
    ratio = net / nsis_med
    print(f'ours less the {DELIBERATE_WAIT:.0f} s waited on purpose: {net:.2f} s = {ratio:.2f} x NSIS '
          f'(goal <= {GOAL}): {"met" if ratio <= GOAL else "NOT MET"}')
    floor_med = statistics.median(times['floor'])
    print(f'floor (fixed work, bare) {floor_med:6.2f} s  (median of {rounds}; '
          + ', '.join(f'{t:.2f}' for t in times['floor']) + f') = {floor_med / nsis_med:.2f} x NSIS; '
          f'ours less the waits is {net / floor_med:.2f} x the floor')
    free_med = statistics.median(times['free'])
    print(f'floor, free of those choices {free_med:6.2f} s  (median of {rounds}; '
          + ', '.join(f'{t:.2f}' for t in times['free']) + f') = {free_med / nsis_med:.2f} x NSIS '
          '(no window, 64 KiB reads and window, times through the written handle)')
    ours_tiny = statistics.median(times['ours-tiny'])
    nsis_tiny = statistics.median(times['nsis-tiny'])
    floor_tiny = statistics.median(times['floor-tiny'])
    print(f'one small file: ours {ours_tiny:.2f} s, NSIS {nsis_tiny:.2f} s, floor {floor_tiny:.2f} s; '
          f'the tree alone (less those): ours {ours_med - ours_tiny:.2f} s, '
          f'NSIS {nsis_med - nsis_tiny:.2f} s, floor {floor_med - floor_tiny:.2f} s')
    print(f'setup process peak memory (VmHWM): {statistics.median(peaks) / 1024:.1f} MiB '
          f'(median of {rounds})')


if __name__ == '__main__':
    main()
