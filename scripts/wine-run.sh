#!/usr/bin/env bash
# Runs a Windows executable under Wine in the project's private prefix
# (build/wineprefix, made on first use). ctest uses it as the emulator of the
# Windows builds. Without a display it starts a private Xvfb for the run.
#
# This machine kind executes 64-bit user code only: the kernel refuses i386
# binaries, so the 32-bit Wine loader cannot start and neither can an i686
# PE file. Windows tests are built by the x86_64 tree
# (-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake) and run under wine64.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko prompts while the prefix is made; no menu entries written
# into the host user's desktop for shortcuts that tests make.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64

pe_machine() { # prints the PE machine field of $1 in hex, or nothing
  python3 - "$1" <<'PY' 2>/dev/null
import struct, sys
with open(sys.argv[1], 'rb') as f:
    d = f.read(4096)
off = struct.unpack_from('<I', d, 0x3c)[0]
if d[:2] == b'MZ' and d[off:off+4] == b'PE\0\0':
    print('%x' % struct.unpack_from('<H', d, off + 4)[0])
PY
}

# An i686 program could only run through the 32-bit loader under user-mode
# emulation, which takes minutes per start: refuse it with the way out.
if [ $# -gt 0 ] && [ -f "$1" ] && [ "$(pe_machine "$1")" = 14c ]; then
  echo "wine-run: $1 is a 32-bit (i686) program; this machine runs 64-bit code only." >&2
  echo "wine-run: Windows tests are built in the x86_64 tree and run under wine64:" >&2
  echo "wine-run:   cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake" >&2
  echo "wine-run: the i686 tree (cmake/mingw-i686.cmake) builds the product pkgsetup.exe only." >&2
  exit 126
fi

if [ ! -f "$WINEPREFIX/.ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      find "$WINEPREFIX" -mindepth 1 -maxdepth 1 ! -name .lock -exec rm -rf {} +
      "$WINE" wineboot -i >/dev/null 2>&1
      "$WINESERVER" -w
      touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINEPREFIX/.lock"
fi

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$WINE" "$@"
fi
exec "$WINE" "$@"
