// The setup window of the built pkgsetup.exe, driven from another process
// under Wine: its layout with and without a picture, Start and the progress
// view, the browse button, closing before Start, a timer tick during
// extraction.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <string>

#include "setup_run_util.h"

namespace {

const PACKAGE_TIME kTime = package_time(2020, 5, 6, 7, 8, 9, 0);

// A script whose default directory is `target` and whose picture line is
// `picture` (none when empty).
std::string script(const std::string &target, const std::string &picture = "") {
  std::string s = "[locale]\r\nWindow Test Setup\r\nInstall into:\r\n" + target +
                  "\r\nInstall\r\nCancel\r\nCopying\r\n";
  if (!picture.empty()) s += picture + "\r\n";
  return s +
         "[prepare]\r\n@echo off\r\necho prepare>> order.log\r\n"
         "[install]\r\n@echo off\r\necho install>> order.log\r\n"
         "[]\r\n";
}

struct Package {
  ScratchDir dir;
  std::string exe() const { return dir.at("setup.exe"); }
  std::string target() const { return dir.at("target"); }
};

// Writes the package: a picture when asked, and `files` stored files of
// incompressible bytes so that extraction lasts long enough to be watched.
void write_package(Package *package, const std::string &picture_line, int files,
                   const std::string &default_dir = "") {
  PackageBuilder p;
  p.script(text_bytes(script(default_dir.empty() ? package->target() : default_dir, picture_line)));
  p.dir("images");
  p.file("banner.png", png_picture(400, 120), false, kTime);
  p.up();
  p.dir("data");
  for (int i = 0; i < files; i++)
    p.file("file" + std::to_string(i) + ".bin", random_bytes(256 * 1024, i + 1), false, kTime);
  p.up();
  p.end();
  ASSERT_TRUE(p.write(package->exe(), &built_stub()));
}

struct Controls {
  HWND main = nullptr, label = nullptr, edit = nullptr, browse = nullptr, progress = nullptr,
       start = nullptr;
};

Controls controls_of(HWND main) {
  Controls c;
  c.main = main;
  c.label = find_child(main, L"Static");
  c.edit = find_child(main, L"Edit");
  c.browse = find_child(main, L"Button", L"...");
  c.progress = find_child(main, PROGRESS_CLASSW);
  c.start = find_child(main, L"Button", L"Install");
  return c;
}

// The toolkit-class child that shows the picture: the one child that is
// none of the standard controls.
HWND picture_child(HWND main) {
  for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[128] = {};
    GetClassNameW(child, name, 128);
    std::wstring n = name;
    if (n != L"Static" && n != L"Edit" && n != L"Button" && n != PROGRESS_CLASSW) return child;
  }
  return nullptr;
}

void expect_rect(HWND window, int x, int y, int width, int height, const char *what) {
  RECT r = rect_in_parent(window);
  EXPECT_EQ(x, r.left) << what;
  EXPECT_EQ(y, r.top) << what;
  EXPECT_EQ(width, r.right - r.left) << what;
  EXPECT_EQ(height, r.bottom - r.top) << what;
}

struct LayoutCase {
  friend void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  const char *picture_line;
  int width;   // W
  int height;  // H
};

class WindowLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(WindowLayout, PlacesTheControlsByTheLineHeightAndThePicture) {
  const LayoutCase &c = GetParam();
  Package package;
  write_package(&package, c.picture_line, 0);
  SetupProcess setup = start_setup(package.exe());
  ASSERT_TRUE(setup.started);
  HWND main = wait_for_window(setup.id(), nullptr);
  ASSERT_NE(nullptr, main);
  Controls w = controls_of(main);
  ASSERT_TRUE(w.label && w.edit && w.browse && w.progress && w.start);
  EXPECT_EQ(L"Window Test Setup", window_text(main));
  EXPECT_EQ(wide(package.target()), window_text(w.edit));

  const int W = c.width, H = c.height;
  // F, the line height, is read off the directory field's row.
  const int F = rect_in_parent(w.edit).top - H - 16;
  EXPECT_GT(F, 5);
  RECT outer;
  GetWindowRect(main, &outer);
  EXPECT_EQ(W, outer.right - outer.left);
  EXPECT_EQ(H + GetSystemMetrics(SM_CYCAPTION) + 3 * F + 64, outer.bottom - outer.top);
  expect_rect(w.label, 30, H + 8, W - 90, F + 8, "label");
  expect_rect(w.edit, 30, H + F + 16, W - 90, F + 8, "directory field");
  expect_rect(w.browse, W - 50, H + F + 16, 30, F + 8, "browse button");
  expect_rect(w.progress, 30, H + F + 16, W - 60, F + 8, "progress bar");
  expect_rect(w.start, (W - 100) / 2, H + 2 * F + 34, 100, F + 14, "Start button");
  EXPECT_FALSE(IsWindowVisible(w.progress));
  HWND picture = picture_child(main);
  ASSERT_NE(nullptr, picture);
  EXPECT_EQ(H != 0, IsWindowVisible(picture) != 0);
  if (H) expect_rect(picture, 0, 0, W, H, "picture");

  // The picture's temporary file is gone once the window shows.
  wchar_t templates[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_TEMPLATES, nullptr, SHGFP_TYPE_CURRENT, templates);
  EXPECT_FALSE(path_exists(utf8(templates) + "\\temp_install.png"));

  // Closing the window installs nothing and ends normally.
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(0, finish_setup(&setup));
  EXPECT_FALSE(path_exists(package.target()));
}

const LayoutCase kLayoutCases[] = {
    {"NoPicture", "", 500, 0},
    {"Picture400x120", "images\\banner.png", 400, 120},
    // The extension is compared exactly.
    {"UpperCaseExtension", "images\\banner.PNG", 500, 0},
    {"PictureNotInThePackage", "images\\missing.png", 500, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, WindowLayout, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase> &info) { return info.param.name; });

// Start: the progress view replaces the field and the buttons, the status
// line names the file being written, a timer tick meanwhile starts nothing
// new, and a relative directory with a trailing backslash is taken from the
// setup's current directory, without the backslash.
TEST(SetupWindowStart, InstallsOnceWithTheProgressView) {
  Package package;
  write_package(&package, "", 120);
  SetupProcess setup = start_setup(package.exe(), L"", package.dir.path());
  ASSERT_TRUE(setup.started);
  HWND main = wait_for_window(setup.id(), nullptr);
  ASSERT_NE(nullptr, main);
  Controls w = controls_of(main);
  ASSERT_TRUE(w.edit && w.start);
  SendMessageW(w.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"typed\\"));
  PostMessageW(w.start, BM_CLICK, 0, 0);

  std::wstring status;
  for (int i = 0; i < 2400 && !has_ended(setup); i++) {
    status = window_text(w.label);
    if (status.rfind(L"Copying file", 0) == 0) break;
    Sleep(25);
  }
  ASSERT_EQ(0u, status.rfind(L"Copying file", 0)) << utf8(status);
  // The name alone, without its directory.
  EXPECT_EQ(std::wstring::npos, status.find(L"data\\"));
  EXPECT_TRUE(IsWindowVisible(w.progress));
  EXPECT_FALSE(IsWindowVisible(w.edit));
  EXPECT_FALSE(IsWindowVisible(w.browse));
  EXPECT_FALSE(IsWindowVisible(w.start));
  EXPECT_EQ(L"Cancel", window_text(w.start));
  PostMessageW(main, WM_TIMER, 100, 0);

  EXPECT_EQ(0, finish_setup(&setup));
  const std::string target = package.dir.at("typed");
  EXPECT_EQ("prepare\r\ninstall\r\n", file_text(target + "\\order.log"));
  EXPECT_EQ(random_bytes(256 * 1024, 120), read_file(target + "\\data\\file119.bin"));
  EXPECT_FALSE(path_exists(package.target()));
}

TEST(SetupWindowStart, DoesNothingWithAnEmptyDirectory) {
  Package package;
  write_package(&package, "", 0);
  SetupProcess setup = start_setup(package.exe(), L"", package.dir.path());
  ASSERT_TRUE(setup.started);
  HWND main = wait_for_window(setup.id(), nullptr);
  ASSERT_NE(nullptr, main);
  Controls w = controls_of(main);
  SendMessageW(w.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  // Sent, so it returns once the click has been handled.
  DWORD_PTR ignored;
  SendMessageTimeoutW(w.start, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 60000, &ignored);
  EXPECT_TRUE(IsWindowVisible(w.edit));
  EXPECT_TRUE(IsWindowVisible(w.start));
  EXPECT_FALSE(IsWindowVisible(w.progress));
  EXPECT_EQ(L"Install", window_text(w.start));
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(0, finish_setup(&setup));
  EXPECT_FALSE(path_exists(package.dir.at("order.log")));
}

TEST(SetupWindowBrowse, CancelledKeepsTheDirectory) {
  Package package;
  write_package(&package, "", 0);
  SetupProcess setup = start_setup(package.exe());
  ASSERT_TRUE(setup.started);
  HWND main = wait_for_window(setup.id(), nullptr);
  ASSERT_NE(nullptr, main);
  Controls w = controls_of(main);
  PostMessageW(w.browse, BM_CLICK, 0, 0);
  HWND picker = wait_for_window(setup.id(), L"#32770");
  ASSERT_NE(nullptr, picker) << "no folder picker appeared";
  EXPECT_EQ(L"Select Target Directory",
            window_text(find_child(picker, L"Static", L"Select Target Directory")));
  PostMessageW(picker, WM_COMMAND, IDCANCEL, 0);
  for (int i = 0; i < 1200 && IsWindow(picker); i++) Sleep(50);
  EXPECT_FALSE(IsWindow(picker));
  EXPECT_EQ(wide(package.target()), window_text(w.edit));
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(0, finish_setup(&setup));
}

// Line 3's mode ",0": the field is disabled and the browse button hidden.
TEST(SetupWindowDirMode, FixedDisablesTheFieldAndHidesBrowse) {
  Package package;
  write_package(&package, "", 0, package.target() + ",0");
  SetupProcess setup = start_setup(package.exe());
  ASSERT_TRUE(setup.started);
  HWND main = wait_for_window(setup.id(), nullptr);
  ASSERT_NE(nullptr, main);
  Controls w = controls_of(main);
  EXPECT_EQ(wide(package.target()), window_text(w.edit));
  EXPECT_FALSE(IsWindowEnabled(w.edit));
  EXPECT_FALSE(IsWindowVisible(w.browse));
  EXPECT_TRUE(IsWindowVisible(w.start));
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(0, finish_setup(&setup));
}

// Line 3's mode ",1": field and buttons hidden, the installation starts by
// itself.
TEST(SetupWindowDirMode, AutomaticInstallsWithoutAClick) {
  Package package;
  write_package(&package, "", 0, package.target() + ",1");
  SetupProcess setup = start_setup(package.exe());
  ASSERT_TRUE(setup.started);
  EXPECT_EQ(0, finish_setup(&setup));
  EXPECT_EQ("prepare\r\ninstall\r\n", file_text(package.target() + "\\order.log"));
}

// A second start of the same executable forwards its command line to the
// first and ends with 1; the first goes on and ends normally when closed.
TEST(SetupWindowSecondStart, EndsWithOneAndLeavesTheFirstRunning) {
  Package package;
  write_package(&package, "", 0);
  SetupProcess first = start_setup(package.exe());
  ASSERT_TRUE(first.started);
  HWND main = wait_for_window(first.id(), nullptr);
  ASSERT_NE(nullptr, main);
  SetupProcess second = start_setup(package.exe(), wide(package.target()));
  ASSERT_TRUE(second.started);
  EXPECT_EQ(1, finish_setup(&second));
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_FALSE(path_exists(package.target()));
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(0, finish_setup(&first));
}

}  // namespace
