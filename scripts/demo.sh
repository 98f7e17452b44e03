#!/usr/bin/env bash
# The demo: sets up, builds both trees, packs the sample package with pkgtool,
# checks, lists and extracts it natively, and says what it did at each step.
# Then, when it exists, it runs the agent's demo (scripts/demo-agent.sh).
#
# Safe to rerun from any directory: it writes only to build/ and dist/ of this
# repository (its own files under build/demo/) and changes nothing else.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${JOBS:-2}
demo=build/demo
package=$demo/setup.exe

step=0
say() { step=$((step + 1)); printf '\n== Step %d: %s\n' "$step" "$*"; }
note() { printf '   %s\n' "$*"; }
fail() { printf 'demo: %s\n' "$*" >&2; exit 1; }
configure() { # dir, extra cmake args...
  local dir=$1; shift
  mkdir -p build
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log" >&2; fail "configuring $dir failed (log above)"; }
}

say "Installing or checking the dependencies (scripts/setup-deps.sh)"
bash scripts/setup-deps.sh
note "Compilers, Wine, zlib, OpenSSL, GoogleTest and the Windows builds of libpng and libjpeg are in place."

say "Building the native tools in build/native"
configure build/native
cmake --build build/native -j "$jobs" --target pkgtool powerwatch pw-alert
note "dist/pkgtool packs and inspects packages; dist/powerwatch is the agent, dist/pw-alert its drill sender."

say "Building the Windows setup program in build/win32 (32-bit)"
configure build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DBUILD_TESTING=OFF
cmake --build build/win32 -j "$jobs" --target pkgsetup
note "dist/pkgsetup.exe is the setup stub, padded to exactly $(stat -c %s dist/pkgsetup.exe) bytes;"
note "a package is appended behind those bytes."

say "Packing samples/tree with the setup script samples/setup.txt"
mkdir -p "$demo"
files=$(find samples/tree -type f | wc -l)
dirs=$(find samples/tree -mindepth 1 -type d | wc -l)
dist/pkgtool pack --stub dist/pkgsetup.exe --script samples/setup.txt --tree samples/tree -o "$package"
note "Wrote $package ($(stat -c %s "$package") bytes): the stub, a SHA-1 digest, the script and"
note "the $files files in $dirs folders of samples/tree, each deflated where that made it smaller."

say "Verifying the package's digest"
dist/pkgtool verify "$package"
note "The digest over the stub and everything behind it matches: the package is intact."
corrupted=$demo/corrupted.exe
cp "$package" "$corrupted"
# Flip the last byte, which lies in the data area of the last file.
last=$(( $(stat -c %s "$corrupted") - 1 ))
byte=$(od -An -tu1 -j "$last" -N1 "$corrupted" | tr -d ' ')
printf '%b' "\\$(printf '%03o' $(( byte ^ 0xFF )))" | dd of="$corrupted" bs=1 seek="$last" conv=notrunc status=none
set +e
dist/pkgtool verify "$corrupted"
rc=$?
set -e
[ "$rc" = 1 ] || fail "a copy with one changed byte was not reported as corrupted (exit $rc)"
note "A copy with its last byte changed ($corrupted) is reported corrupted (exit 1),"
note "as the setup program would refuse it with \"This file is corrupted\"."

say "Listing the package's file tree"
dist/pkgtool list "$package"
note "Paths use backslashes, as Windows will see them; times are the files' own, in UTC."

say "Extracting the package natively into $demo/extracted"
rm -rf "$demo/extracted"
dist/pkgtool extract "$package" "$demo/extracted"
diff -r samples/tree "$demo/extracted" >/dev/null ||
  { diff -r samples/tree "$demo/extracted" >&2 || true; fail "the extracted tree differs from samples/tree"; }
note "Every file, including \"docs/Übersicht café.txt\", came back byte for byte as in samples/tree."
src_time=$(date -u -r samples/tree/readme.txt '+%Y-%m-%d %H:%M:%S')
out_time=$(date -u -r "$demo/extracted/readme.txt" '+%Y-%m-%d %H:%M:%S')
note "readme.txt: modified $src_time UTC in samples/tree, $out_time UTC once extracted."

say "Installing the sample unattended under Wine (private prefix and display)"
# shellcheck source=wine-session.sh
source scripts/wine-session.sh
# An English system: the plain [locale] texts and OEM code page 437.
export LANG=C.UTF-8
trap wine_session_stop EXIT
wine_session_start "$root/$demo/wine"
run_package=$package
if [ "$SETUP_STUB" != "$root/dist/pkgsetup.exe" ]; then
  note "This machine does not execute 32-bit code: the same program built for x86_64"
  note "(build/win64) stands in for dist/pkgsetup.exe, run by wine64."
  run_package=$demo/setup-x86_64.exe
  dist/pkgtool pack --stub "$SETUP_STUB" --script samples/setup.txt --tree samples/tree -o "$run_package" >/dev/null
fi
installed=$WINEPREFIX/drive_c/UPSGuardSample
rm -rf "$installed"
"$WINE" reg delete 'HKCU\Software\UPS Guard Sample' /f >/dev/null 2>&1 || true
set +e
timeout 300 "$WINE" "$run_package" 'C:\UPSGuardSample'
rc=$?
set -e
[ "$rc" = 0 ] || fail "the unattended installation ended with exit code $rc"
note "pkgsetup.exe C:\\UPSGuardSample ran unattended (no window; it starts by itself"
note "after 2 s) and ended with 0."
# [run] starts bin\finish.bat without waiting for it.
for _ in $(seq 1 100); do [ -f "$installed/bin/finished.txt" ] && break; sleep 0.2; done
note "Installed files (times in UTC):"
(cd "$installed" && find . -type f | sort | while read -r f; do
  printf '     %-34s %8s  %s\n' "${f#./}" "$(stat -c %s "$f")" "$(date -u -r "$f" '+%Y-%m-%d %H:%M:%S')"
done)
note "prepare.bat, install_bin.bat and install.bat ran and deleted themselves; uninstall.bat stays."
note "install.log, written by the [install] batch (OEM code page 437, shown as UTF-8):"
iconv -f CP437 -t UTF-8 "$installed/install.log" | tr -d '\r' | sed 's/^/     /'
note "Registry values from [register]:"
"$WINE" reg query 'HKCU\Software\UPS Guard Sample' /s 2>/dev/null | tr -d '\r' | sed '/^$/d; s/^/     /'
note "Shortcut Readme.lnk from [shortcuts], read back from the file:"
python3 scripts/lnk_info.py "$installed/Readme.lnk" | sed 's/^/     /'
[ -f "$installed/bin/finished.txt" ] && note "[run] started bin\\finish.bat, which left bin\\finished.txt."
wine_session_stop
trap - EXIT

if [ -f scripts/demo-agent.sh ]; then
  say "The agent's demo (scripts/demo-agent.sh)"
  bash scripts/demo-agent.sh
fi

printf '\nDemo finished: the sample package is %s, its extracted tree %s/extracted.\n' "$package" "$demo"
