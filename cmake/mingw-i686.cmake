# Cross toolchain for the 32-bit Windows product build (pkgsetup.exe).
# Its executables cannot run on machines that refuse 32-bit code; the Windows
# tests run from the x86_64 tree (mingw-x86_64.cmake) under wine64.
set(MINGW_ARCH i686)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
