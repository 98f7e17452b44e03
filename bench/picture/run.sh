#!/usr/bin/env bash
# Picture benchmark: a 600 × 200 setup banner, PNG and JPEG, decoded into a
# bitmap by the setup program's own code under Wine. Prints the time per
# load and the peak memory of one load against the picture's pixel bytes
# (goal: no more than about twice); the same for a 3000 × 1000 picture,
# whose peak is not blurred by heap pages that happen to be resident.
#   bash bench/picture/run.sh            # x86_64 build, run under wine64
#   ARCH=i686 bash bench/picture/run.sh  # the shipped kind, where 32-bit code runs
# The same code as the Windows tests, built and run the way they are: this
# machine kind refuses 32-bit code (see README).
# Builds with the product's flags into build/picture-bench (independent of
# the CMake trees) and runs through scripts/wine-run.sh (private prefix and
# display).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
arch=${ARCH:-x86_64}
deps=${PKGSETUP_DEPS:-$HOME/.cache/pkgsetup-deps}/$arch
out=$root/build/picture-bench/$arch
mkdir -p "$out/files"

cxx=$arch-w64-mingw32-g++-posix
"$cxx" -std=c++17 -Os -fno-exceptions -fno-rtti -Wall -Wextra \
  -I"$root/pkgsetup/frame" -I"$root/tests/pkgsetup/frame" -I"$deps/include" \
  "$root/bench/picture/picture_bench.cpp" "$root/pkgsetup/frame/frame_picture.cpp" \
  "$root/pkgsetup/frame/picture_rows.cpp" "$root/tests/pkgsetup/frame/picture_fixtures.cpp" \
  "$deps/lib/libpng16.a" "$deps/lib/libjpeg.a" "/usr/$arch-w64-mingw32/lib/libz.a" \
  -lgdi32 -lpsapi -municode -static -static-libgcc -static-libstdc++ -o "$out/picture_bench.exe"

# The banner files are written by the program; it sees the directory
# through Wine's Z: drive.
files="Z:${out//\//\\}\\files"
"$root/scripts/wine-run.sh" "$out/picture_bench.exe" make "$files"
status=0
for size in banner large; do
  for kind in png jpeg; do
    "$root/scripts/wine-run.sh" "$out/picture_bench.exe" "$kind" "$files" "$size" || status=1
  done
done
exit $status
