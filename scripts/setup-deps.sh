#!/usr/bin/env bash
# Installs every dependency of both builds on a Debian 12 machine.
# Idempotent: when everything is present it only checks and returns.
#
# The Windows builds of libpng and libjpeg-turbo are made from Debian's own
# source packages with the mingw toolchain and installed into a cache outside
# the source tree ($PKGSETUP_DEPS, default ~/.cache/pkgsetup-deps/i686).
set -euo pipefail

DEPS=${PKGSETUP_DEPS:-$HOME/.cache/pkgsetup-deps}
PREFIX=$DEPS/i686
export DEBIAN_FRONTEND=noninteractive

SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

APT_PKGS=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  libz-mingw-w64-dev
  wine wine32:i386 xvfb xauth
  zlib1g-dev libssl-dev libpng-dev libjpeg62-turbo-dev
  googletest libgtest-dev
  clang libclang-rt-14-dev
  iproute2 procps psmisc time
)

missing_pkgs() {
  local p
  for p in "${APT_PKGS[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# deb-src entries are needed for `apt-get source`.
ensure_deb_src() {
  local f=/etc/apt/sources.list.d/pkgsetup-src.sources
  [ -f "$f" ] && return 0
  if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src' /etc/apt/sources.list; then
    return 0
  fi
  $SUDO tee "$f" >/dev/null <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  return 1
}

need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
ensure_deb_src || need_update=1
if [ -n "$(missing_pkgs)" ]; then need_update=1; fi

if [ "$need_update" = 1 ]; then
  $SUDO apt-get update -q
fi
todo=$(missing_pkgs | tr '\n' ' ')
if [ -n "$todo" ]; then
  echo "setup: installing $todo"
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $todo
fi

CROSS=i686-w64-mingw32
TOOLCHAIN_ARGS=(
  -DCMAKE_SYSTEM_NAME=Windows
  -DCMAKE_C_COMPILER=$CROSS-gcc-posix
  -DCMAKE_CXX_COMPILER=$CROSS-g++-posix
  -DCMAKE_RC_COMPILER=$CROSS-windres
  -DCMAKE_FIND_ROOT_PATH="/usr/$CROSS;$PREFIX"
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_INSTALL_PREFIX="$PREFIX"
  -DCMAKE_BUILD_TYPE=Release
)

fetch_source() { # $1 = source package, sets SRC_DIR
  local work=$DEPS/src/$1
  if ! ls -d "$work"/*/ >/dev/null 2>&1; then
    rm -rf "$work"; mkdir -p "$work"
    (cd "$work" && apt-get source -q "$1" >/dev/null)
  fi
  SRC_DIR=$(ls -d "$work"/*/ | head -n 1)
}

if [ ! -f "$PREFIX/lib/libpng16.a" ] && [ ! -f "$PREFIX/lib/libpng.a" ]; then
  echo "setup: building libpng for $CROSS into $PREFIX"
  fetch_source libpng1.6
  rm -rf "$DEPS/build/libpng"
  cmake -S "$SRC_DIR" -B "$DEPS/build/libpng" -G Ninja "${TOOLCHAIN_ARGS[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_BUILD_ZLIB=OFF -DZLIB_LIBRARY=/usr/$CROSS/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/$CROSS/include -DSKIP_INSTALL_PROGRAMS=ON >/dev/null
  cmake --build "$DEPS/build/libpng" >/dev/null
  cmake --install "$DEPS/build/libpng" >/dev/null
fi

if [ ! -f "$PREFIX/lib/libjpeg.a" ]; then
  echo "setup: building libjpeg-turbo for $CROSS into $PREFIX"
  fetch_source libjpeg-turbo
  rm -rf "$DEPS/build/libjpeg"
  cmake -S "$SRC_DIR" -B "$DEPS/build/libjpeg" -G Ninja "${TOOLCHAIN_ARGS[@]}" \
    -DCMAKE_SYSTEM_PROCESSOR=x86 \
    -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF >/dev/null
  cmake --build "$DEPS/build/libjpeg" >/dev/null
  cmake --install "$DEPS/build/libjpeg" >/dev/null
fi

if [ ! -f "$PREFIX/lib/libgtest.a" ]; then
  echo "setup: building GoogleTest for $CROSS into $PREFIX"
  rm -rf "$DEPS/build/gtest"
  cmake -S /usr/src/googletest -B "$DEPS/build/gtest" -G Ninja "${TOOLCHAIN_ARGS[@]}" \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$DEPS/build/gtest" >/dev/null
  cmake --install "$DEPS/build/gtest" >/dev/null
fi

echo "setup: all dependencies present (mingw libraries in $PREFIX)"
