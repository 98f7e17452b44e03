#!/usr/bin/env bash
# Unattended installation benchmark: pkgsetup.exe against an NSIS installer
# of the same tree (Debian's nsis: zlib, not solid, silent, /S /D=), both
# under Wine in one warm private prefix, alternated, medians.
# Goal: our time less the 3 s the program waits on purpose (the 2 s start
# timer and the 1 s closing pause) at most 0.8 x the NSIS time. Also prints
# the setup process's peak memory.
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
exec python3 "$root/bench/install/bench_install.py" "$@"
