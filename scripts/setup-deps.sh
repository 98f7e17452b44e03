#!/usr/bin/env bash
# Installs every dependency of both builds on a Debian 12 machine.
# Idempotent: when everything is present it only checks and returns.
#
# The Windows builds of libpng, libjpeg-turbo and GoogleTest are made from
# Debian's own source packages with the mingw toolchains (i686 for the product,
# x86_64 for the tests that run under wine64) and installed into a cache outside
# the source tree ($PKGSETUP_DEPS, default ~/.cache/pkgsetup-deps/{i686,x86_64}).
set -euo pipefail

DEPS=${PKGSETUP_DEPS:-$HOME/.cache/pkgsetup-deps}
export DEBIAN_FRONTEND=noninteractive

SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

APT_PKGS=(
  build-essential cmake ninja-build pkg-config dpkg-dev
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  wine wine64 xvfb xauth
  zlib1g-dev libssl-dev libpng-dev libjpeg62-turbo-dev
  googletest libgtest-dev
  clang libclang-rt-14-dev
  iproute2 procps psmisc time python3
  x11-apps xdotool nsis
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

# The machines this project runs on execute 64-bit user code only (the kernel
# refuses i386 binaries), so the 32-bit Wine loader cannot start here. The
# Windows tests are therefore built as x86_64 PE and run under wine64; the
# deliverable pkgsetup.exe is still the i686 build.
need_update=0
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

fetch_source() { # $1 = source package, sets SRC_DIR
  local work=$DEPS/src/$1
  if ! ls -d "$work"/*/ >/dev/null 2>&1; then
    rm -rf "$work"; mkdir -p "$work"
    (cd "$work" && apt-get source -q "$1" >/dev/null)
  fi
  SRC_DIR=$(ls -d "$work"/*/ | head -n 1)
}

# Builds libpng, libjpeg-turbo and GoogleTest for one mingw target.
build_windows_libs() { # $1 = arch dir (i686 | x86_64), $2 = cmake processor
  local arch=$1 cross=$1-w64-mingw32 prefix=$DEPS/$1
  local args=(
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR="$2"
    -DCMAKE_C_COMPILER=$cross-gcc-posix
    -DCMAKE_CXX_COMPILER=$cross-g++-posix
    -DCMAKE_RC_COMPILER=$cross-windres
    -DCMAKE_FIND_ROOT_PATH="/usr/$cross;$prefix"
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
    -DCMAKE_INSTALL_PREFIX="$prefix"
    -DCMAKE_BUILD_TYPE=Release
  )
  local b=$DEPS/build/$arch
  if [ ! -f "$prefix/lib/libpng16.a" ]; then
    echo "setup: building libpng for $cross into $prefix"
    fetch_source libpng1.6
    rm -rf "$b/libpng"
    cmake -S "$SRC_DIR" -B "$b/libpng" -G Ninja "${args[@]}" -Wno-dev \
      -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
      -DZLIB_LIBRARY=/usr/$cross/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$cross/include \
      -DSKIP_INSTALL_PROGRAMS=ON >/dev/null
    cmake --build "$b/libpng" >/dev/null
    cmake --install "$b/libpng" >/dev/null
  fi
  if [ ! -f "$prefix/lib/libjpeg.a" ]; then
    echo "setup: building libjpeg-turbo for $cross into $prefix"
    fetch_source libjpeg-turbo
    rm -rf "$b/libjpeg"
    cmake -S "$SRC_DIR" -B "$b/libjpeg" -G Ninja "${args[@]}" -Wno-dev \
      -DWITH_SIMD=OFF -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF >/dev/null
    cmake --build "$b/libjpeg" >/dev/null
    cmake --install "$b/libjpeg" >/dev/null
  fi
  if [ ! -f "$prefix/lib/libgtest.a" ]; then
    echo "setup: building GoogleTest for $cross into $prefix"
    rm -rf "$b/gtest"
    cmake -S /usr/src/googletest -B "$b/gtest" -G Ninja "${args[@]}" -Wno-dev \
      -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
    cmake --build "$b/gtest" >/dev/null
    cmake --install "$b/gtest" >/dev/null
  fi
}

build_windows_libs i686 x86
build_windows_libs x86_64 AMD64

echo "setup: all dependencies present (mingw libraries in $DEPS)"
