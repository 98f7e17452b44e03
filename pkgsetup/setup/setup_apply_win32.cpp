#include "setup_apply.h"

#include <shellapi.h>

#include "setup_batch.h"
#include "setup_entries.h"
#include "text_convert.h"
#include "frame_shell.h"

// The 32-bit layout the setup program is built for.
static_assert(sizeof(void *) != 4 || sizeof(SHELLEXECUTEINFOW) == 60,
              "SHELLEXECUTEINFOW is 60 bytes in a 32-bit program");

static const wchar_t *wide(const char16_t *text) { return reinterpret_cast<const wchar_t *>(text); }

static void write_file(void *context, const void *bytes, size_t n) {
  DWORD written;
  WriteFile(static_cast<HANDLE>(context), bytes, static_cast<DWORD>(n), &written, nullptr);
}

static int read_shell_folder(void *, int index, char *value) {
  HKEY key;
  wchar_t key_name[128], value_name[64];
  MultiByteToWideChar(CP_ACP, 0, SHELL_FOLDERS_KEY, -1, key_name, 128);
  MultiByteToWideChar(CP_ACP, 0, SHELL_FOLDER_VALUES[index], -1, value_name, 64);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  wchar_t folder[1024 + 1];
  DWORD size = 2048, type = 0;
  LONG result = RegQueryValueExW(key, value_name, nullptr, &type, reinterpret_cast<BYTE *>(folder), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return 0;
  // A stored value need not end with its NUL.
  folder[size / sizeof(wchar_t)] = 0;
  utf16_to_oem(reinterpret_cast<const char16_t *>(folder), value, SHELL_FOLDER_SIZE);
  return 1;
}

int write_batch(SETUP_SCRIPT *script, const char *name, int number, const wchar_t *file,
                const char *last_line) {
  int header = find_section(script, name, number);
  if (header == SCRIPT_NONE) return 0;
  HANDLE handle = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  BATCH_OUTPUT out = {handle, write_file, read_shell_folder};
  write_batch_lines(script, header, last_line, &out);
  CloseHandle(handle);
  return 1;
}

static bool file_exists(const wchar_t *file) {
  HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

void run_batch(const wchar_t *file, const wchar_t *directory) {
  SetCurrentDirectoryW(directory);
  wchar_t parameters[MAX_PATH + 8];
  wsprintfW(parameters, L"/c \"%s\"", file);
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // The interpreter's handle lets the wait end when a batch stops before
  // its last line, which would otherwise leave the setup waiting forever.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = L"cmd.exe";
  info.lpParameters = parameters;
  info.lpDirectory = directory;
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) return;
  for (;;) {
    Sleep(200);
    if (!file_exists(file)) break;
    if (info.hProcess && WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0) break;
  }
  if (info.hProcess) CloseHandle(info.hProcess);
}

bool is_wow64() {
  typedef BOOL(WINAPI * IS_WOW64_PROCESS)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  IS_WOW64_PROCESS query =
      kernel ? reinterpret_cast<IS_WOW64_PROCESS>(
                   reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")))
             : nullptr;
  BOOL wow64 = FALSE;
  return query && query(GetCurrentProcess(), &wow64) && wow64;
}

static HKEY hive_key(int hive) {
  switch (hive) {
    case HIVE_CLASSES_ROOT: return HKEY_CLASSES_ROOT;
    case HIVE_CURRENT_USER: return HKEY_CURRENT_USER;
    case HIVE_LOCAL_MACHINE: return HKEY_LOCAL_MACHINE;
    case HIVE_USERS: return HKEY_USERS;
  }
  return nullptr;
}

void apply_register_line(const char *line) {
  REGISTER_ENTRY entry;
  if (!parse_register_line(line, &entry)) return;
  HKEY key;
  if (RegCreateKeyExW(hive_key(entry.hive), wide(entry.key_path), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  if (entry.is_dword) {
    DWORD value = entry.dword;
    RegSetValueExW(key, wide(entry.value_name), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                   sizeof value);
  } else {
    DWORD size = static_cast<DWORD>((lstrlenW(wide(entry.text)) + 1) * sizeof(wchar_t));
    RegSetValueExW(key, wide(entry.value_name), 0, REG_SZ, reinterpret_cast<const BYTE *>(entry.text),
                   size);
  }
  RegCloseKey(key);
}

void create_shortcut_line(const char *line, const wchar_t *target_dir) {
  SHORTCUT_ENTRY entry;
  if (!parse_shortcut_line(line, reinterpret_cast<const char16_t *>(target_dir), &entry)) return;
  create_shortcut_file(wide(entry.name), wide(entry.target), wide(entry.description));
}

void run_line(const char *line, const wchar_t *target_dir) {
  // Two program paths and the parameters: too big for a comfortable stack frame.
  RUN_ENTRY *entry = static_cast<RUN_ENTRY *>(HeapAlloc(GetProcessHeap(), 0, sizeof(RUN_ENTRY)));
  if (!entry) return;
  if (parse_run_line(line, reinterpret_cast<const char16_t *>(target_dir), entry))
    ShellExecuteW(nullptr, L"open", wide(entry->program),
                  entry->has_parameters ? wide(entry->parameters) : nullptr, wide(entry->directory),
                  SW_SHOWNORMAL);
  HeapFree(GetProcessHeap(), 0, entry);
}
