// Helpers of the tests that run the built pkgsetup.exe as a real process
// under Wine: packages with a script, the process and its windows, the
// registry read back, shortcut files loaded back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

// The built, padded stub.
const Bytes &built_stub();

// A started setup process.
struct SetupProcess {
  PROCESS_INFORMATION process{};
  bool started = false;
  DWORD id() const { return process.dwProcessId; }
};

// Starts exe with the command-line tail `arguments` (empty: interactive).
// The process starts in `directory` (UTF-8) when it is not empty.
SetupProcess start_setup(const std::string &exe, const std::wstring &arguments = L"",
                         const std::string &directory = "");
// Waits (generously, the machine is shared) and returns the exit code, or
// -1000 after ending a process that did not end.
long finish_setup(SetupProcess *setup, DWORD deadline_ms = 180000);
// Whether the process has ended (without waiting).
bool has_ended(const SetupProcess &setup);

// The first visible top-level window of the process with the class
// `class_name` (any class when null), or null.
HWND visible_window_of(DWORD process_id, const wchar_t *class_name = nullptr);
// Polls for such a window up to deadline_ms; null when none came.
HWND wait_for_window(DWORD process_id, const wchar_t *class_name, DWORD deadline_ms = 120000);

// A child control of `parent`, by class name and (when not null) text.
HWND find_child(HWND parent, const wchar_t *class_name, const wchar_t *text = nullptr);
std::wstring window_text(HWND window);
// The child's rectangle in its parent's client coordinates.
RECT rect_in_parent(HWND child);

// Processes whose parent is process_id that are still alive.
int live_children(DWORD process_id);

// The value's type and bytes in the given view (0, KEY_WOW64_32KEY or
// KEY_WOW64_64KEY); type REG_NONE with no bytes when absent.
struct RegValue {
  DWORD type = REG_NONE;
  Bytes bytes;
};
RegValue read_reg(HKEY hive, const std::wstring &key, const std::wstring &name, REGSAM view = 0);
bool reg_key_exists(HKEY hive, const std::wstring &key, REGSAM view = 0);
void delete_reg_tree(HKEY hive, const std::wstring &key, REGSAM view = 0);
Bytes dword_bytes(uint32_t value);
// UTF-16 bytes of text with its NUL, as REG_SZ stores them.
Bytes sz_bytes(const std::wstring &text);

// A shortcut file loaded back through the shell-link object.
struct Shortcut {
  bool loaded = false;
  std::wstring path, description, working_dir, arguments;
};
Shortcut load_shortcut(const std::string &lnk);

std::wstring wide(const std::string &utf8);
std::string utf8(const std::wstring &text);
std::string text_of(const Bytes &bytes);
// The text of a file, or "<absent>".
std::string file_text(const std::string &path);
// Polls until the file exists; returns whether it does.
bool wait_for_file(const std::string &path, DWORD deadline_ms = 120000);

// A small RGB PNG of width x height pixels.
Bytes png_picture(int width, int height);

// True when this 32-bit process runs on 64-bit Windows.
bool running_on_wow64();
