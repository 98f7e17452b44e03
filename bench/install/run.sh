#!/usr/bin/env bash
# Unattended installation benchmark: pkgsetup.exe against an NSIS installer
# of the same tree (Debian's nsis: zlib, not solid, silent, /S /D=), both
# under Wine in one warm private prefix, alternated, medians.
# Goal: our time less the 3 s the program waits on purpose (the 2 s start
# timer and the 1 s closing pause) at most 0.8 x the NSIS time. Beside them
# the floor: floor.exe doing only the work the design fixes (the digest in
# 4096-byte reads, 4096-byte chunks and window, every file reopened for its
# times, a hidden window told of every file), bare. Also prints the setup
# process's peak memory.
# Usage: bash bench/install/run.sh [TREE_MIB] [FILES] [ROUNDS]  (128, 1000, 3)
# Needs dist/pkgtool and build/win64 (scripts/test.sh builds both). This
# machine does not execute 32-bit code, so both sides are x86_64 programs:
# our x86_64 build of pkgsetup.exe and NSIS's amd64-unicode stub.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
command -v makensis >/dev/null || { echo "bench: makensis is missing (apt-get install nsis)" >&2; exit 1; }
export PKGSETUP_EXE=$root/build/win64/pkgsetup/pkgsetup.exe
export WINPROBE_EXE=$root/build/win64/tests/e2e/winprobe.exe
export PKGTOOL=$root/dist/pkgtool
export E2E_WORK=$root/build/bench-install
# The floor program (floor.cpp): the mechanism the design fixes, bare. Built
# with the product's flags, like the other Windows benchmarks.
mkdir -p "$E2E_WORK"
export FLOOR_EXE=$E2E_WORK/floor.exe
x86_64-w64-mingw32-g++-posix -std=c++17 -Os -fno-exceptions -fno-rtti -Wall -Wextra \
  -I"$root/pkgsetup/package" -I"$root/pkgsetup/platform" "$root/bench/install/floor.cpp" \
  "$root/pkgsetup/package/package.cpp" "$root/pkgsetup/package/package_tree.cpp" \
  "$root/pkgsetup/package/block_inflate.cpp" "$root/pkgsetup/package/grow_buffer.cpp" \
  "$root/pkgsetup/platform/platform_file_win32.cpp" "$root/pkgsetup/platform/sha1_cng.cpp" \
  /usr/x86_64-w64-mingw32/lib/libz.a -lbcrypt -lcomctl32 -municode -static -static-libgcc \
  -static-libstdc++ -o "$FLOOR_EXE"
exec python3 "$root/bench/install/bench_install.py" "$@"
