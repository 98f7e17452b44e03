#!/usr/bin/env bash
# Builds every tree and runs every test:
#   build/native  host build: agent, libraries, pkgtool, pw-alert, native tests
#   build/asan    the same native tests under AddressSanitizer + UBSan
#   build/win32   pkgsetup.exe, the i686 product (no tests: 32-bit code cannot run here)
#   build/win64   the Windows tests as x86_64 programs, run under wine64
# Ends with one line "N passed, N failed" over all three.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}

build() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}

mkdir -p build
build build/native || exit 1
build build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DBUILD_TESTING=OFF || exit 1
build build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake || exit 1
build build/asan -DUPS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug || exit 1

passed=0; failed=0; status=0
run_ctest() { # label, ctest args...
  local label=$1; shift
  local log=build/ctest-$label.log
  echo "== $label tests"
  "$@" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" = 0 ] || status=1
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then status=1; return; fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad)); failed=$((failed + bad))
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
run_ctest native ctest --test-dir build/native --output-on-failure -j "$jobs"
run_ctest asan ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE no-sanitize
run_ctest win64 xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir build/win64 --output-on-failure -j "$jobs"

echo
echo "$passed passed, $failed failed"
if [ "$failed" != 0 ]; then status=1; fi
exit $status
