# Cross toolchain for the Windows test build. This machine kind runs 64-bit
# user code only, so the Windows tests are x86_64 PE executables run under
# wine64; the product (pkgsetup.exe) comes from the i686 tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)

# The mingw builds of libpng, libjpeg-turbo and GoogleTest live in a cache
# outside the source tree (scripts/setup-deps.sh puts them there).
if(DEFINED ENV{PKGSETUP_DEPS})
  set(PKGSETUP_DEPS_PREFIX "$ENV{PKGSETUP_DEPS}/x86_64")
else()
  set(PKGSETUP_DEPS_PREFIX "$ENV{HOME}/.cache/pkgsetup-deps/x86_64")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX} ${PKGSETUP_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows tests run under Wine in a private prefix (scripts/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
