#!/usr/bin/env bash
# Cost of one end-to-end run of pkgsetup.exe under Wine (tests/e2e/harness.py).
# Needs the native and x86_64 Windows trees built (scripts/test.sh builds them).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export PKGSETUP_EXE=$root/build/win64/pkgsetup/pkgsetup.exe
export WINPROBE_EXE=$root/build/win64/tests/e2e/winprobe.exe
export PKGTOOL=$root/dist/pkgtool
export E2E_WORK=$root/build/bench-e2e
exec python3 "$root/bench/e2e/harness_bench.py"
