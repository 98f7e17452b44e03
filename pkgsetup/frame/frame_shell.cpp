#include "frame_shell.h"

#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wchar.h>

namespace {

// COM for the length of one operation. CoUninitialize pairs only with a
// CoInitialize that succeeded (S_OK, or S_FALSE when already initialised).
class ComScope {
 public:
  ComScope() : initialised_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope() {
    if (initialised_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_;
};

}  // namespace

int browse_for_folder(wchar_t* path, const wchar_t* title) {
  ComScope com;
  BROWSEINFOW info = {};
  info.hwndOwner = nullptr;  // not owned by the setup window
  info.pidlRoot = nullptr;   // the desktop as root
  info.pszDisplayName = path;
  info.lpszTitle = title;
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (!item) return 0;
  // A virtual folder (the computer, the network) has no file-system path:
  // path would still hold its display name, which is no directory.
  int chosen = SHGetPathFromIDListW(item, path) ? 1 : 0;
  CoTaskMemFree(item);
  return chosen;
}

int get_module_path(wchar_t* path) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&get_module_path), &module)) {
    return 0;
  }
  DWORD length = GetModuleFileNameW(module, path, 512);
  // A full buffer means the name was cut: a shortened path names no file.
  if (length == 0 || length >= 512) return 0;
  GetLongPathNameW(path, path, 512);
  return 1;
}

int create_shortcut_file(const wchar_t* link_path, const wchar_t* target,
                         const wchar_t* description) {
  wchar_t directory[MAX_PATH];
  size_t length = wcsnlen(target, MAX_PATH);
  if (length >= MAX_PATH) return 0;
  wmemcpy(directory, target, length + 1);
  wchar_t* backslash = wcsrchr(directory, L'\\');
  if (!backslash) return 0;
  // D:\tool.exe runs in D:\, not in "D:", which means the drive's current
  // directory.
  if (backslash > directory && backslash[-1] == L':') backslash++;
  *backslash = 0;

  ComScope com;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return 0;
  }
  int saved = 0;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    link->SetPath(target);
    link->SetDescription(description);
    link->SetWorkingDirectory(directory);
    saved = SUCCEEDED(file->Save(link_path, TRUE)) ? 1 : 0;
    file->Release();
  }
  link->Release();
  return saved;
}
