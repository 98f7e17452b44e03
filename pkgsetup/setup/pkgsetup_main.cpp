// Entry of pkgsetup.exe until the setup window exists: check the package
// appended to this executable and end with the program's exit codes.
#include <windows.h>

#include "package.h"

// No package: there is nothing to install, which is neither the normal end
// (0) nor a corrupted package or second start (1), nor an unanswered first
// instance (-1); a distinct code lets scripts tell a bare stub apart.
static const int EXIT_NO_PACKAGE = 2;
static const int EXIT_CORRUPTED = 1;
static const int EXIT_NORMAL = 0;

// Returns 0 and this executable's path in UTF-8, or -1.
static int own_path(char* path, int capacity) {
  wchar_t wide[32768];  // the longest path Windows has
  const DWORD n = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof wide[0]);
  if (n == 0 || n >= sizeof wide / sizeof wide[0]) return -1;
  return WideCharToMultiByte(CP_UTF8, 0, wide, -1, path, capacity, nullptr, nullptr) > 0 ? 0 : -1;
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  char path[PLATFORM_PATH_MAX];
  if (own_path(path, sizeof path) != 0) return EXIT_NO_PACKAGE;
  PACKAGE_INFO info;
  switch (check_package(path, &info)) {
    case PACKAGE_NONE:
      return EXIT_NO_PACKAGE;
    case PACKAGE_CORRUPTED:
      MessageBoxW(nullptr, L"This file is corrupted", L"Error", MB_ICONERROR | MB_TOPMOST);
      return EXIT_CORRUPTED;
    case PACKAGE_VALID:
      break;
  }
  package_info_free(&info);
  return EXIT_NORMAL;
}
