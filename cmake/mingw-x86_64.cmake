# Cross toolchain for the Windows test build. This machine kind runs 64-bit
# user code only, so the Windows tests are x86_64 PE executables run under
# wine64; the product (pkgsetup.exe) comes from the i686 tree.
set(MINGW_ARCH x86_64)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
