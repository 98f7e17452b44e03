#include "setup_window.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstring>

#include "extract_window.h"
#include "frame_controls.h"
#include "frame_drain.h"
#include "frame_picture.h"
#include "frame_shell.h"
#include "package.h"
#include "package_tree.h"
#include "setup_apply.h"
#include "setup_entries.h"
#include "setup_layout.h"
#include "setup_locale.h"
#include "system_locale.h"
#include "text_convert.h"

// Paths go to the package code as UTF-8; the system's own conversion keeps
// characters outside the basic plane whole.
static int path_to_utf8(const wchar_t *path, char *out, int capacity) {
  return WideCharToMultiByte(CP_UTF8, 0, path, -1, out, capacity, nullptr, nullptr) > 0;
}

// The section follows the system, not the program: the shipped 32-bit setup
// asks is_wow64; a build of the same code for 64 bits runs on 64-bit Windows
// only.
static bool on_64bit_windows() { return sizeof(void *) == 8 || is_wow64(); }

static void copy_text(wchar_t *out, const char16_t *text, size_t units) {
  memcpy(out, text, units * sizeof(wchar_t));
  out[units - 1] = 0;
}

SetupWindow::SetupWindow()
    : icon(nullptr),
      picture_bitmap(nullptr),
      picture_width(0),
      picture_height(0),
      script(),
      started(0),
      tree_offset(0) {
  cancel_text[0] = status_prefix[0] = picture_path[0] = target_dir[0] = 0;
}

SetupWindow::~SetupWindow() {}

int SetupWindow::OnInit() {
  Create(nullptr, L"Setup", WS_CAPTION | WS_SYSMENU, nullptr, nullptr);
  const DWORD child = WS_CHILD | WS_VISIBLE;
  picture.Create(nullptr, nullptr, child, hwnd, nullptr);
  label.Create(FRAME_CLASS_STATIC, nullptr, child, hwnd, nullptr);
  dir_edit.Create(FRAME_CLASS_EDIT, nullptr, child, hwnd, nullptr);
  browse_button.Create(FRAME_CLASS_BUTTON, L"...", child, hwnd, nullptr);
  progress.Create(FRAME_CLASS_PROGRESS, nullptr, WS_CHILD | PBS_SMOOTH, hwnd, nullptr);
  start_button.Create(FRAME_CLASS_BUTTON, L"Start", child, hwnd, nullptr);

  icon = LoadIconW(frame_instance, MAKEINTRESOURCEW(SETUP_ICON_ID));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  started = 0;

  wchar_t own_path[512];
  char package_path[PLATFORM_PATH_MAX];
  if (!get_module_path(own_path) || !path_to_utf8(own_path, package_path, sizeof package_path))
    return EXIT_NO_PACKAGE;
  PACKAGE_INFO info;
  switch (check_package(package_path, &info)) {
    case PACKAGE_NONE:
      // Nothing to install: end at once instead of waiting hidden forever.
      return EXIT_NO_PACKAGE;
    case PACKAGE_CORRUPTED:
      MessageBoxW(hwnd, L"This file is corrupted", L"Error", MB_ICONERROR | MB_TOPMOST);
      return EXIT_CORRUPTED;
    case PACKAGE_VALID:
      break;
  }
  setup_script_load(&script, info.script, info.script_length);
  tree_offset = info.tree_offset;
  package_info_free(&info);

  // A script without a whole "[locale]" leaves the missing texts empty; an
  // unattended run still installs, and an empty field starts nothing.
  char16_t language[LOCALE_NAME_SIZE], country[LOCALE_NAME_SIZE];
  get_system_locale(language, country);
  LOCALE_TEXTS texts;
  read_locale_section(&script, language, country, &texts);
  SetWindowTextW(hwnd, reinterpret_cast<wchar_t *>(texts.title));
  SetWindowTextW(label.hwnd, reinterpret_cast<wchar_t *>(texts.label));
  SetWindowTextW(dir_edit.hwnd, reinterpret_cast<wchar_t *>(texts.target_dir));
  SetWindowTextW(start_button.hwnd, reinterpret_cast<wchar_t *>(texts.start_caption));
  if (texts.dir_mode == DIR_MODE_FIXED) {
    EnableWindow(dir_edit.hwnd, FALSE);
    ShowWindow(browse_button.hwnd, SW_HIDE);
  } else if (texts.dir_mode == DIR_MODE_AUTOMATIC) {
    ShowWindow(dir_edit.hwnd, SW_HIDE);
    ShowWindow(browse_button.hwnd, SW_HIDE);
    ShowWindow(start_button.hwnd, SW_HIDE);
    SetTimer(hwnd, SETUP_TIMER_ID, 500, nullptr);
  }
  copy_text(cancel_text, texts.cancel_text, 120);
  copy_text(status_prefix, texts.status_prefix, 120);
  copy_text(picture_path, texts.picture_path, 120);

  load_picture(package_path);
  lay_out();

  if (frame_cmdline[0]) {
    // Unattended: nothing is shown; the installation starts by the timer.
    DWORD n = GetFullPathNameW(frame_cmdline, 512, target_dir, nullptr);
    if (n == 0 || n >= 512) target_dir[0] = 0;
    SetWindowTextW(dir_edit.hwnd, target_dir);
    ShowWindow(browse_button.hwnd, SW_HIDE);
    ShowWindow(start_button.hwnd, SW_HIDE);
    SetTimer(hwnd, SETUP_TIMER_ID, 2000, nullptr);
  } else {
    ShowWindow(hwnd, show_cmd);
    UpdateWindow(hwnd);
  }
  return 0;
}

void SetupWindow::load_picture(const char *package_path) {
  if (picture_path[0]) {
    wchar_t folder[512] = L"", file[1024];
    SHGetFolderPathW(nullptr, CSIDL_TEMPLATES, nullptr, SHGFP_TYPE_CURRENT, folder);
    GetLongPathNameW(folder, folder, 512);
    int n = lstrlenW(folder);
    if (n > 0 && (folder[n - 1] == L'\\' || folder[n - 1] == L'/')) folder[n - 1] = 0;
    const wchar_t *extension = wcsrchr(picture_path, L'.');
    char relative[TREE_PATH_MAX], output[PLATFORM_PATH_MAX];
    utf16_to_utf8(reinterpret_cast<const char16_t *>(picture_path), relative, sizeof relative);
    // The extension is compared exactly: ".PNG" is no picture.
    const bool png = extension && !wcscmp(extension, L".png");
    const bool jpg = extension && !wcscmp(extension, L".jpg");
    if (png || jpg) {
      wsprintfW(file, png ? L"%s\\temp_install.png" : L"%s\\temp_install.jpg", folder);
      if (path_to_utf8(file, output, sizeof output) &&
          extract_one(package_path, tree_offset, relative, output))
        picture_bitmap = png ? load_png_bitmap(file) : load_jpeg_bitmap(file);
      DeleteFileW(file);
    }
    BITMAP bitmap;
    if (picture_bitmap && GetObjectW(picture_bitmap, sizeof bitmap, &bitmap)) {
      picture_width = bitmap.bmWidth;
      picture_height = bitmap.bmHeight;
    }
  }
  if (!picture_bitmap || picture_width <= 0 || picture_height <= 0) {
    picture_width = picture_height = 0;
    ShowWindow(picture.hwnd, SW_HIDE);
  }
}

void SetupWindow::lay_out() {
  SETUP_LAYOUT l;
  setup_layout(TextLineHeight(), picture_width, picture_height, GetSystemMetrics(SM_CYCAPTION),
               GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), &l);
  struct {
    TFrameWindow *window;
    const LAYOUT_RECT *rect;
  } places[] = {{this, &l.window},           {&picture, &l.picture},
                {&label, &l.label},          {&dir_edit, &l.dir_edit},
                {&browse_button, &l.browse_button}, {&progress, &l.progress},
                {&start_button, &l.start_button}};
  for (auto &p : places) p.window->Place(p.rect->x, p.rect->y, p.rect->width, p.rect->height, 0);
}

int SetupWindow::OnExit() {
  if (picture_bitmap) DeleteObject(picture_bitmap);
  picture_bitmap = nullptr;
  setup_script_free(&script);
  return 0;
}

void SetupWindow::paint_picture() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(picture.hwnd, &paint);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ previous = SelectObject(memory, picture_bitmap);
  BitBlt(dc, 0, 0, picture_width, picture_height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, previous);
  DeleteDC(memory);
  EndPaint(picture.hwnd, &paint);
}

void SetupWindow::on_progress(WPARAM kind, LPARAM value) {
  if (kind == PROGRESS_TEXT) {
    SetWindowTextW(label.hwnd, reinterpret_cast<const wchar_t *>(value));
  } else if (kind == PROGRESS_FILE) {
    // wsprintfW writes at most 1024 units: a 119-unit prefix and a record
    // name of at most TREE_NAME_MAX units fit.
    wchar_t status[1024];
    wsprintfW(status, L"%s %s", status_prefix, reinterpret_cast<const wchar_t *>(value));
    SetWindowTextW(label.hwnd, status);
  } else if (kind == PROGRESS_PERCENT) {
    LPARAM percent = value <= 0 ? 0 : value > 100 ? 100 : value;
    SendMessageW(progress.hwnd, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  }
}

LRESULT SetupWindow::WindowProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (window == picture.hwnd && msg == WM_PAINT) {
    paint_picture();
    return 1;
  }
  if (window != hwnd) return TFrameWindow::WindowProc(window, msg, wparam, lparam);
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wparam) != 0) break;
      if (reinterpret_cast<HWND>(lparam) == browse_button.hwnd) {
        wchar_t folder[512] = L"";
        if (browse_for_folder(folder, L"Select Target Directory")) SetWindowTextW(dir_edit.hwnd, folder);
        return 1;
      }
      if (reinterpret_cast<HWND>(lparam) == start_button.hwnd) {
        start_installation();
        return 1;
      }
      break;
    case WM_TIMER:
      start_installation();
      return 1;
    case WM_SETUP_PROGRESS:
      on_progress(wparam, lparam);
      return 1;
  }
  return TFrameWindow::WindowProc(window, msg, wparam, lparam);
}

// Takes the directory field into target_dir, made absolute and without one
// trailing backslash. Returns 0 when the field is empty (or the path does
// not fit): the installation then does not start.
int SetupWindow::read_target_dir() {
  wchar_t typed[512];
  if (GetWindowTextW(dir_edit.hwnd, typed, 512) <= 0) return 0;
  // A relative directory would be made current and then joined again to
  // itself by the later steps; it is made absolute first, as unattended.
  DWORD n = GetFullPathNameW(typed, 512, target_dir, nullptr);
  if (n == 0 || n >= 512) {
    target_dir[0] = 0;
    return 0;
  }
  if (target_dir[n - 1] == L'\\') target_dir[n - 1] = 0;
  return target_dir[0] != 0;
}

void SetupWindow::start_installation() {
  if (started) {
    PostQuitMessage(0);
    return;
  }
  if (!read_target_dir()) return;
  started = 1;

  SetWindowTextW(start_button.hwnd, cancel_text);
  ShowWindow(start_button.hwnd, SW_HIDE);
  ShowWindow(dir_edit.hwnd, SW_HIDE);
  ShowWindow(browse_button.hwnd, SW_HIDE);
  ShowWindow(progress.hwnd, SW_SHOW);
  SendMessageW(progress.hwnd, PBM_SETPOS, 0, 0);
  SetWindowTextW(label.hwnd, L"");
  frame_drain_window = hwnd;
  frame_drain_messages();

  wchar_t own_path[512];
  char package_path[PLATFORM_PATH_MAX], target_path[PLATFORM_PATH_MAX];
  if (!get_module_path(own_path) || !path_to_utf8(own_path, package_path, sizeof package_path))
    package_path[0] = 0;
  if (!path_to_utf8(target_dir, target_path, sizeof target_path)) target_path[0] = 0;

  CreateDirectoryW(target_dir, nullptr);
  SetCurrentDirectoryW(target_dir);
  if (write_batch(&script, "prepare", 0, L"prepare.bat", "del prepare.bat\r\n"))
    run_batch(L"prepare.bat", target_dir);
  SetCurrentDirectoryW(target_dir);
  extract_tree(target_path, package_path, tree_offset, hwnd, WM_SETUP_PROGRESS);
  SetCurrentDirectoryW(target_dir);
  ShowWindow(hwnd, SW_HIDE);

  if (write_batch(&script, "bin", on_64bit_windows() ? 64 : 32, L"install_bin.bat",
                  "del install_bin.bat\r\n"))
    run_batch(L"install_bin.bat", target_dir);
  write_batch(&script, "uninstall", 0, L"uninstall.bat", nullptr);
  register_section();
  shortcuts_section();
  if (write_batch(&script, "install", 0, L"install.bat", "del install.bat\r\n"))
    run_batch(L"install.bat", target_dir);
  run_section();
  Sleep(1000);
  PostQuitMessage(0);
}

void SetupWindow::register_section() {
  int position = section_entries(&script, "register");
  if (position == SCRIPT_NONE) return;
  for (char *line; (line = take_entry(&script, &position));) apply_register_line(line);
}

void SetupWindow::shortcuts_section() {
  int position = shortcut_entries(&script);
  if (position == SCRIPT_NONE) return;
  for (char *line; (line = take_entry(&script, &position));) create_shortcut_line(line, target_dir);
}

void SetupWindow::run_section() {
  int position = section_entries(&script, "run");
  if (position == SCRIPT_NONE) return;
  for (char *line; (line = take_entry(&script, &position));) run_line(line, target_dir);
}
