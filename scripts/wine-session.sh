# Sourced by the demo and the screenshot script: a private Wine prefix and a
# private Xvfb display for running pkgsetup.exe, and their clean-up.
#
#   wine_session_start DIR   makes DIR/prefix and starts Xvfb; sets WINE,
#                            WINEPREFIX, DISPLAY and SETUP_STUB
#   wine_session_stop        ends the prefix's processes and the display
#
# SETUP_STUB is the stub to pack: dist/pkgsetup.exe, the 32-bit product,
# where this machine executes 32-bit code; elsewhere the same program built
# for x86_64 (build/win64), run by wine64, stands in for it.

wine_session_start() {
  local dir=$1 root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  mkdir -p "$dir"
  # No Mono or Gecko prompts; no menu entries on the host for the shortcuts made.
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    WINE=/usr/lib/wine/wine; WINESERVER=/usr/lib/wine/wineserver; export WINEARCH=win32; SETUP_STUB=$root/dist/pkgsetup.exe
  else
    WINE=/usr/lib/wine/wine64; WINESERVER=/usr/lib/wine/wineserver64; export WINEARCH=win64
    if [ ! -f "$root/build/win64/build.ninja" ]; then
      cmake -S "$root" -B "$root/build/win64" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >"$root/build/win64.configure.log" 2>&1
    fi
    cmake --build "$root/build/win64" -j "${JOBS:-2}" --target pkgsetup >/dev/null
    SETUP_STUB=$root/build/win64/pkgsetup/pkgsetup.exe
  fi
  export WINEPREFIX=$dir/prefix
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    WINE_SESSION_XVFB=$!
    local i
    for i in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$WINE_SESSION_XVFB" 2>/dev/null; then export DISPLAY=":$n"; break; fi
  done
  [ -n "${DISPLAY:-}" ] || { echo "no free X display" >&2; return 1; }
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    rm -rf "$WINEPREFIX"
    timeout 300 "$WINE" wineboot -i >/dev/null 2>&1
    timeout 120 "$WINESERVER" -w
    touch "$WINEPREFIX/.ready"
  fi
}

wine_session_stop() {
  [ -n "${WINEPREFIX:-}" ] && timeout 60 "$WINESERVER" -k 2>/dev/null
  [ -n "${WINE_SESSION_XVFB:-}" ] && kill "$WINE_SESSION_XVFB" 2>/dev/null
  WINE_SESSION_XVFB=
  return 0
}
