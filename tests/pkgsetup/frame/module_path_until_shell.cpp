// The executable's full long path, for the toolkit's tests in a tree that
// does not hold the shell operations module yet; the build uses the
// module's own get_module_path as soon as it is there.
#include <windows.h>

int get_module_path(wchar_t* path) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&get_module_path), &module)) {
    return 0;
  }
  if (GetModuleFileNameW(module, path, 512) == 0) return 0;
  GetLongPathNameW(path, path, 512);
  return 1;
}
