// winprobe: looks at and works the windows of a program under test from
// outside, inside the same Wine prefix. The end-to-end tests run it beside
// pkgsetup.exe to read a message box's text or a control's place and to press
// its buttons, as a person would, without touching the program's own code.
//
//   winprobe list                          visible top-level windows
//   winprobe wait TITLE [MS]               waits for a visible window TITLE,
//                                          prints it and its controls
//   winprobe click TITLE TEXT              presses the button labelled TEXT
//   winprobe settext TITLE CLASS N TEXT    sets the text of the N-th control
//                                          of window class CLASS (from 0)
//   winprobe close TITLE                   asks the window to close
//
// Output is UTF-8, one record a line, fields separated by tabs:
//   window <handle> <class> <title> <x> <y> <width> <height> <client x> <client y>
//                                      (screen; the last two: the client area's origin)
//   control <id> <class> <text> <x> <y> <width> <height> <visible> <style>
// where a control's place is relative to the window's client area.
// Exit status: 0 done, 1 no such window or control (after the wait), 2 usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n,
                      nullptr, nullptr);
  // Tabs and line ends inside a text would break the record format.
  for (char& c : out)
    if (c == '\t') c = ' ';
  std::string escaped;
  for (char c : out) {
    if (c == '\r') escaped += "\\r";
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  return escaped;
}

std::wstring window_text(HWND window) {
  wchar_t text[1024] = {};
  // WM_GETTEXT reaches another process's controls where GetWindowText would not.
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                      2000, nullptr);
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

struct Search {
  const wchar_t* title;
  HWND found;
};

BOOL CALLBACK match_title(HWND window, LPARAM context) {
  Search* search = reinterpret_cast<Search*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  wchar_t title[512] = {};
  GetWindowTextW(window, title, 512);
  if (wcscmp(title, search->title) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND find_window(const wchar_t* title, DWORD wait_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    Search search = {title, nullptr};
    EnumWindows(match_title, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    if (GetTickCount() - start >= wait_ms) return nullptr;
    Sleep(50);
  }
}

BOOL CALLBACK collect(HWND window, LPARAM context) {
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

std::vector<HWND> controls_of(HWND window) {
  std::vector<HWND> all;
  EnumChildWindows(window, collect, reinterpret_cast<LPARAM>(&all));
  return all;
}

void print_window(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  POINT client = {0, 0};
  ClientToScreen(window, &client);
  std::printf("window\t%p\t%s\t%s\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\n", static_cast<void*>(window),
              utf8(class_of(window)).c_str(), utf8(window_text(window)).c_str(), r.left, r.top,
              r.right - r.left, r.bottom - r.top, client.x, client.y);
}

void print_controls(HWND window) {
  for (HWND control : controls_of(window)) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
    std::printf("control\t%d\t%s\t%s\t%ld\t%ld\t%ld\t%ld\t%d\t0x%08lx\n",
                GetDlgCtrlID(control), utf8(class_of(control)).c_str(),
                utf8(window_text(control)).c_str(), r.left, r.top, r.right - r.left,
                r.bottom - r.top, IsWindowVisible(control) ? 1 : 0,
                static_cast<unsigned long>(GetWindowLongW(control, GWL_STYLE)));
  }
}

BOOL CALLBACK print_top(HWND window, LPARAM) {
  if (IsWindowVisible(window)) print_window(window);
  return TRUE;
}

int usage() {
  std::fprintf(stderr,
               "usage: winprobe list | wait TITLE [MS] | click TITLE TEXT | "
               "settext TITLE CLASS N TEXT | close TITLE\n");
  return 2;
}

// Commands that act on a window wait for it briefly: the test may ask just
// as the window appears.
const DWORD ACT_WAIT_MS = 10000;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return usage();
  const std::wstring command = argv[1];
  if (command == L"list") {
    EnumWindows(print_top, 0);
    return 0;
  }
  if (argc < 3) return usage();
  const wchar_t* title = argv[2];
  if (command == L"wait") {
    const DWORD wait_ms = argc > 3 ? static_cast<DWORD>(wcstoul(argv[3], nullptr, 10)) : 30000;
    HWND window = find_window(title, wait_ms);
    if (!window) return 1;
    print_window(window);
    print_controls(window);
    return 0;
  }
  if (command == L"close") {
    HWND window = find_window(title, ACT_WAIT_MS);
    if (!window) return 1;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == L"click" && argc == 4) {
    HWND window = find_window(title, ACT_WAIT_MS);
    if (!window) return 1;
    for (HWND control : controls_of(window)) {
      if (class_of(control) == L"Button" && window_text(control) == argv[3]) {
        PostMessageW(control, BM_CLICK, 0, 0);
        return 0;
      }
    }
    return 1;
  }
  if (command == L"settext" && argc == 6) {
    HWND window = find_window(title, ACT_WAIT_MS);
    if (!window) return 1;
    int index = _wtoi(argv[4]);
    for (HWND control : controls_of(window)) {
      if (_wcsicmp(class_of(control).c_str(), argv[3]) == 0 && index-- == 0) {
        DWORD_PTR ignored = 0;
        return SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[5]),
                                   SMTO_ABORTIFHUNG, 5000, &ignored)
                   ? 0
                   : 1;
      }
    }
    return 1;
  }
  return usage();
}
