#!/usr/bin/env bash
# Takes the setup window's screenshots for docs/: the sample package as it
# stands (with its 400 x 80 banner) and the same without the picture line.
# Runs pkgsetup.exe under Wine in a private prefix on a private Xvfb display
# (build/screens/), and ends that prefix's processes and the display after.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
out=build/screens
# An English system: the plain [locale] texts.
unset LC_ALL LANGUAGE; export LANG=C.UTF-8
[ -x dist/pkgtool ] || { echo "screenshots: build dist/pkgtool first (build/native)" >&2; exit 1; }

# shellcheck source=wine-session.sh
source scripts/wine-session.sh
trap wine_session_stop EXIT
wine_session_start "$root/$out"
# No window manager runs on the display: Wine then draws the caption itself.
"$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

shoot() { # script, png
  local exe=$out/shot.exe wid= i previous= current
  dist/pkgtool pack --stub "$SETUP_STUB" --script "$1" --tree samples/tree -o "$exe" >/dev/null
  "$WINE" "$exe" >/dev/null 2>&1 &
  wid=$(timeout 120 xdotool search --sync --onlyvisible --name "UPS Guard Sample Setup" | head -n 1)
  [ -n "$wid" ] || { echo "screenshots: the setup window did not appear" >&2; exit 1; }
  # Painting follows the mapping: take dumps until two in a row agree.
  for i in $(seq 1 40); do
    xwd -silent -id "$wid" -out "$out/shot.xwd"
    current=$(md5sum <"$out/shot.xwd")
    [ "$current" = "$previous" ] && break
    previous=$current
    sleep 0.25
  done
  python3 scripts/xwd2png.py "$out/shot.xwd" "$2"
  timeout 60 "$WINESERVER" -k 2>/dev/null || true
  echo "screenshots: wrote $2"
}

shoot samples/setup.txt docs/setup-window-picture.png
# The same script without line 7 of each [locale] section (the picture).
grep -v '^images\\banner.png' samples/setup.txt >"$out/no-picture.txt"
shoot "$out/no-picture.txt" docs/setup-window.png
