#!/usr/bin/env bash
# Directory listing benchmark, side by side in one run on the same directory:
#   os_dir_list_open + a full os_dir_list_next walk (name and path of each entry)
#   against  find -L DIR -mindepth 1 -maxdepth 1 -printf '%y %f\n' | LC_ALL=C sort
#                                                        (goal: <= 1.0x)
#   peak memory of the listing program (peak RSS), and the bytes the listing holds
# Usage: bash bench/os_file/run.sh [ENTRIES]   (default 100000: 90% empty files,
# 9% directories, 1% links to files, names of mixed case)
# Data goes to build/bench-os_file (kept between runs; delete it to regenerate).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
entries=${1:-100000}
work=build/bench-os_file
mkdir -p "$work"

# An optimised copy of the module of its own, so that the figures do not
# depend on whatever configuration build/native has.
g++ -std=c++17 -O2 -Wall -Wextra -fno-exceptions -fno-rtti -I"$root/base/os_linux" \
  bench/os_file/os_file_bench.cpp base/os_linux/os_file.cpp -o "$work/os_file_bench"

dir=$work/dir-$entries
if [ ! -f "$dir.done" ]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  python3 - "$dir" "$entries" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    name = ("Entry_%07d" if i % 3 == 0 else "entry-%07d") % ((i * 7919) % n)
    path = os.path.join(d, name + ("_d" if i % 100 < 9 else ""))
    if i % 100 < 9:
        os.mkdir(path)
    elif i % 100 == 9:
        os.symlink("entry-%07d" % 79190, path + "_l")  # the file made at i == 10
    else:
        open(path, "w").close()
PY
  touch "$dir.done"
fi

now() { date +%s.%N; }
best_of_3() { # command...
  local best="" start end t
  for _ in 1 2 3; do
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    t=$(awk "BEGIN{printf \"%.3f\", $end - $start}")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
find_sorted() { find -L "$dir" -mindepth 1 -maxdepth 1 -printf '%y %f\n' | LC_ALL=C sort; }

ls -f "$dir" >/dev/null  # the directory in the cache for both
ours_line=$("$work/os_file_bench" "$dir")
find_count=$(find_sorted | wc -l)
ours_count=$(sed -E 's/^entries ([0-9]+).*/\1/' <<<"$ours_line")
echo "$ours_line"
if [ "$ours_count" != "$find_count" ]; then
  echo "listing has $ours_count entries, find $find_count" >&2
  exit 1
fi
t_ours=$(best_of_3 "$work/os_file_bench" "$dir")
t_find=$(best_of_3 find_sorted)
/usr/bin/time -v "$work/os_file_bench" "$dir" 2>"$work/ours.mem" >/dev/null
/usr/bin/time -v "$work/os_file_bench" /nonexistent 2>"$work/base.mem" >/dev/null
rss=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/ours.mem")
rss_base=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/base.mem")

verdict() { if awk "BEGIN{exit !($1)}" </dev/null; then echo PASS; else echo FAIL; fi; }
ratio=$(awk "BEGIN{printf \"%.2f\", $t_ours / $t_find}")
echo "listing: os_dir_list_open + walk ${t_ours} s, find -L | sort ${t_find} s, ratio ${ratio} (goal <= 1.00) $(verdict "$ratio <= 1.00")"
echo "memory:  peak RSS ${rss} KiB for $ours_count entries (${rss_base} KiB for an empty listing)"
