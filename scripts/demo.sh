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
note "Not yet part of this demo: installing $package unattended under Wine."

if [ -f scripts/demo-agent.sh ]; then
  say "The agent's demo (scripts/demo-agent.sh)"
  bash scripts/demo-agent.sh
fi

printf '\nDemo finished: the sample package is %s, its extracted tree %s/extracted.\n' "$package" "$demo"
