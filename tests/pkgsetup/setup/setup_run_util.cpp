#include "setup_run_util.h"

#include <shlobj.h>
#include <tlhelp32.h>
#include <zlib.h>

#include <filesystem>

std::wstring wide(const std::string &utf8) { return std::filesystem::u8path(utf8).wstring(); }

std::string utf8(const std::wstring &text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  return out;
}

static std::string windows_path(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

const Bytes &built_stub() {
  static const Bytes bytes = read_file(windows_path(PKGSETUP_EXE));
  return bytes;
}

SetupProcess start_setup(const std::string &exe, const std::wstring &arguments,
                         const std::string &directory) {
  SetupProcess setup;
  std::wstring command = L"\"" + wide(exe) + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  std::wstring cwd = wide(directory);
  setup.started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                 directory.empty() ? nullptr : cwd.c_str(), &startup,
                                 &setup.process) != 0;
  return setup;
}

long finish_setup(SetupProcess *setup, DWORD deadline_ms) {
  if (!setup->started) return -1001;
  long code = -1000;
  if (WaitForSingleObject(setup->process.hProcess, deadline_ms) == WAIT_OBJECT_0) {
    DWORD exit_code = 0;
    GetExitCodeProcess(setup->process.hProcess, &exit_code);
    code = static_cast<long>(exit_code);
  } else {
    TerminateProcess(setup->process.hProcess, 99);
  }
  CloseHandle(setup->process.hThread);
  CloseHandle(setup->process.hProcess);
  setup->started = false;
  return code;
}

bool has_ended(const SetupProcess &setup) {
  return WaitForSingleObject(setup.process.hProcess, 0) == WAIT_OBJECT_0;
}

struct WindowSearch {
  DWORD process_id;
  const wchar_t *class_name;
  HWND found;
};

static BOOL CALLBACK match_window(HWND window, LPARAM context) {
  WindowSearch *search = reinterpret_cast<WindowSearch *>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process_id || !IsWindowVisible(window)) return TRUE;
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  if (search->class_name && std::wstring(name) != search->class_name) return TRUE;
  search->found = window;
  return FALSE;
}

HWND visible_window_of(DWORD process_id, const wchar_t *class_name) {
  WindowSearch search{process_id, class_name, nullptr};
  EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND wait_for_window(DWORD process_id, const wchar_t *class_name, DWORD deadline_ms) {
  for (DWORD waited = 0; waited < deadline_ms; waited += 50) {
    if (HWND found = visible_window_of(process_id, class_name)) return found;
    Sleep(50);
  }
  return nullptr;
}

struct ChildSearch {
  const wchar_t *class_name;
  const wchar_t *text;
  HWND found;
};

static BOOL CALLBACK match_child(HWND window, LPARAM context) {
  ChildSearch *search = reinterpret_cast<ChildSearch *>(context);
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  if (lstrcmpiW(name, search->class_name) != 0) return TRUE;
  if (search->text && window_text(window) != search->text) return TRUE;
  search->found = window;
  return FALSE;
}

HWND find_child(HWND parent, const wchar_t *class_name, const wchar_t *text) {
  ChildSearch search{class_name, text, nullptr};
  EnumChildWindows(parent, match_child, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring window_text(HWND window) {
  wchar_t text[1024] = {};
  // WM_GETTEXT works across processes where GetWindowTextW would not ask.
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      5000, nullptr);
  return text;
}

RECT rect_in_parent(HWND child) {
  RECT rect = {};
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT *>(&rect), 2);
  return rect;
}

int live_children(DWORD process_id) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ParentProcessID == process_id) count++;
  CloseHandle(snapshot);
  return count;
}

RegValue read_reg(HKEY hive, const std::wstring &key, const std::wstring &name, REGSAM view) {
  RegValue value;
  HKEY handle;
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return value;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(handle, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    value.bytes.resize(size);
    if (RegQueryValueExW(handle, name.c_str(), nullptr, &type, value.bytes.data(), &size) ==
        ERROR_SUCCESS) {
      value.type = type;
      value.bytes.resize(size);
    } else {
      value.bytes.clear();
    }
  }
  RegCloseKey(handle);
  return value;
}

bool reg_key_exists(HKEY hive, const std::wstring &key, REGSAM view) {
  HKEY handle;
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

void delete_reg_tree(HKEY hive, const std::wstring &key, REGSAM view) {
  HKEY handle;
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_ALL_ACCESS | view, &handle) != ERROR_SUCCESS) return;
  RegDeleteTreeW(handle, nullptr);
  RegCloseKey(handle);
  RegDeleteKeyExW(hive, key.c_str(), view, 0);
}

Bytes dword_bytes(uint32_t value) {
  return Bytes{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

Bytes sz_bytes(const std::wstring &text) {
  Bytes bytes;
  for (wchar_t c : text) {
    bytes.push_back(uint8_t(c));
    bytes.push_back(uint8_t(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

Shortcut load_shortcut(const std::string &lnk) {
  Shortcut shortcut;
  CoInitialize(nullptr);
  IShellLinkW *link = nullptr;
  IPersistFile *file = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void **>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file))) &&
      SUCCEEDED(file->Load(wide(lnk).c_str(), STGM_READ))) {
    wchar_t text[1024];
    shortcut.loaded = true;
    if (SUCCEEDED(link->GetPath(text, 1024, nullptr, SLGP_RAWPATH))) shortcut.path = text;
    if (SUCCEEDED(link->GetDescription(text, 1024))) shortcut.description = text;
    if (SUCCEEDED(link->GetWorkingDirectory(text, 1024))) shortcut.working_dir = text;
    if (SUCCEEDED(link->GetArguments(text, 1024))) shortcut.arguments = text;
  }
  if (file) file->Release();
  if (link) link->Release();
  CoUninitialize();
  return shortcut;
}

std::string text_of(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string file_text(const std::string &path) {
  if (!path_exists(path)) return "<absent>";
  return text_of(read_file(path));
}

bool wait_for_file(const std::string &path, DWORD deadline_ms) {
  for (DWORD waited = 0; waited < deadline_ms; waited += 100) {
    if (path_exists(path)) return true;
    Sleep(100);
  }
  return path_exists(path);
}

static void put_u32_be(Bytes *out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(v >> shift));
}

static void png_chunk(Bytes *out, const char *type, const Bytes &data) {
  put_u32_be(out, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out->insert(out->end(), body.begin(), body.end());
  put_u32_be(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

Bytes png_picture(int width, int height) {
  Bytes raw;
  for (int y = 0; y < height; y++) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; x++) {
      raw.push_back(uint8_t(x * 255 / width));
      raw.push_back(uint8_t(y * 255 / height));
      raw.push_back(0x80);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
  packed.resize(size);
  Bytes header;
  put_u32_be(&header, static_cast<uint32_t>(width));
  put_u32_be(&header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png_chunk(&png, "IHDR", header);
  png_chunk(&png, "IDAT", packed);
  png_chunk(&png, "IEND", {});
  return png;
}

bool running_on_wow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}
