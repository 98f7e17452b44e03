// Started by the shell tests through a short (8.3) path: writes what
// get_module_path gives, as UTF-16 without terminator, to the file named by
// its argument. Exit code 0 on success, 1 when get_module_path fails, 2 on
// misuse or when the file cannot be written.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include "frame_shell.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  wchar_t path[512];
  if (!get_module_path(path)) return 1;
  FILE* out = _wfopen(argv[1], L"wb");
  if (!out) return 2;
  size_t length = wcslen(path);
  bool written = fwrite(path, sizeof(wchar_t), length, out) == length;
  return fclose(out) == 0 && written ? 0 : 2;
}
