# Shared part of the two mingw toolchains. The including file sets
# MINGW_ARCH (i686 | x86_64) and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)
set(TOOLCHAIN_PREFIX ${MINGW_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)

# The mingw builds of libpng, libjpeg-turbo and GoogleTest live in a cache
# outside the source tree (scripts/setup-deps.sh puts them there).
if(DEFINED ENV{PKGSETUP_DEPS})
  set(PKGSETUP_DEPS_PREFIX "$ENV{PKGSETUP_DEPS}/${MINGW_ARCH}")
else()
  set(PKGSETUP_DEPS_PREFIX "$ENV{HOME}/.cache/pkgsetup-deps/${MINGW_ARCH}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX} ${PKGSETUP_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows tests run under Wine in a private prefix (scripts/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
