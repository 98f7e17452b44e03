#!/usr/bin/env bash
# Package benchmark, side by side in one run on the same data:
#   pkgtool verify   against  openssl sha1 of the same file   (goal: <= 1.1x)
#   pkgtool extract  against  tar -xzf of the same tree        (goal: <= 1.0x)
#   peak memory of pkgtool extract, for a full and a half-size package
#                                                  (goal: < 16 MiB, size-independent)
# Usage: bash bench/package/run.sh [TREE_MIB] [FILES]   (default 430 MiB, 2000 files:
# half random, half text, which packs into a package of about 256 MiB)
# Data goes to build/bench-package (kept between runs; delete it to regenerate).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
size_mib=${1:-430}
files=${2:-2000}
work=build/bench-package
mkdir -p "$work"

# A release build of pkgtool of its own, so the figures do not depend on
# whatever configuration build/native has.
cmake -S . -B build/bench-release -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1
cmake --build build/bench-release --target pkgtool >"$work/build.log" 2>&1
pkgtool=build/bench-release/tools/pkgtool/pkgtool

stub_size=$(( $(sed -n 's/^constexpr uint32_t STUB_SIZE = \(0x[0-9A-Fa-f]*\|[0-9]*\);.*/\1/p' pkgsetup/package/package.h) ))
if [ ! -f "$work/tree-$size_mib-$files.done" ]; then
  rm -rf "$work/tree" "$work/half"
  python3 bench/package/make_tree.py "$work/tree" "$size_mib" "$files"
  # The half-size tree: the same kind of files, half as many.
  python3 bench/package/make_tree.py "$work/half" $((size_mib / 2)) $((files / 2))
  touch "$work/tree-$size_mib-$files.done"
fi
head -c "$stub_size" /dev/zero >"$work/stub.exe"
printf '[locale]\nBenchmark\nInstall into\nC:\\Bench\nStart\nCancel\nWriting\n[]\n' >"$work/setup.txt"

echo "packing (not timed against anything)..."
/usr/bin/time -f "%e" -o "$work/pack.time" \
  "$pkgtool" pack --stub "$work/stub.exe" --script "$work/setup.txt" --tree "$work/tree" -o "$work/setup.exe"
"$pkgtool" pack --stub "$work/stub.exe" --script "$work/setup.txt" --tree "$work/half" -o "$work/half.exe"
tar -czf "$work/tree.tgz" -C "$work/tree" .
package_mib=$(( $(stat -c %s "$work/setup.exe") / 1048576 ))
tgz_mib=$(( $(stat -c %s "$work/tree.tgz") / 1048576 ))
echo "package: $package_mib MiB ($files files, packed in $(cat "$work/pack.time") s); tar.gz: $tgz_mib MiB"

# Best of three wall-clock runs of a command, each after its preparation;
# prints seconds.
now() { date +%s.%N; }
best_of_3() { # prepare-function, command...
  local prepare=$1; shift
  local best="" start end t
  for _ in 1 2 3; do
    "$prepare"
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    t=$(awk "BEGIN{printf \"%.3f\", $end - $start}")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  echo "$best"
}
nothing() { :; }
fresh_out() { rm -rf "$work/out"; mkdir "$work/out"; }
no_out() { rm -rf "$work/out"; }

cat "$work/setup.exe" "$work/tree.tgz" >/dev/null  # both in the page cache
v_pkg=$(best_of_3 nothing "$pkgtool" verify "$work/setup.exe")
v_ssl=$(best_of_3 nothing openssl sha1 "$work/setup.exe")
e_pkg=$(best_of_3 no_out "$pkgtool" extract "$work/setup.exe" "$work/out")
e_tar=$(best_of_3 fresh_out tar -xzf "$work/tree.tgz" -C "$work/out")
rm -rf "$work/out"
/usr/bin/time -v "$pkgtool" extract "$work/setup.exe" "$work/out" 2>"$work/full.mem" >/dev/null
diff -r "$work/tree" "$work/out" >/dev/null || { echo "extracted tree differs from the source" >&2; exit 1; }
rm -rf "$work/out"
/usr/bin/time -v "$pkgtool" extract "$work/half.exe" "$work/out" 2>"$work/half.mem" >/dev/null
rm -rf "$work/out"
rss_full=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/full.mem")
rss_half=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/half.mem")

verdict() { if awk "BEGIN{exit !($1)}" </dev/null; then echo PASS; else echo FAIL; fi; }
v_ratio=$(awk "BEGIN{printf \"%.2f\", $v_pkg / $v_ssl}")
e_ratio=$(awk "BEGIN{printf \"%.2f\", $e_pkg / $e_tar}")
echo "verify:  pkgtool verify ${v_pkg} s, openssl sha1 ${v_ssl} s, ratio ${v_ratio} (goal <= 1.10) $(verdict "$v_ratio <= 1.10")"
echo "extract: pkgtool extract ${e_pkg} s, tar -xzf ${e_tar} s, ratio ${e_ratio} (goal <= 1.00) $(verdict "$e_ratio <= 1.00")"
echo "memory:  pkgtool extract peak RSS $((rss_full / 1024)) MiB for $package_mib MiB, $((rss_half / 1024)) MiB for the half-size package (goal < 16 MiB) $(verdict "$rss_full < 16384 && $rss_half < 16384")"
