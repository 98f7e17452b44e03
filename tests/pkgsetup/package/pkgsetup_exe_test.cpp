// The built pkgsetup.exe itself, run as a real process under the window
// manager: its exit codes for a bare stub, a valid and a corrupted package,
// and the message box it shows for the corrupted one.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "package.h"
#include "setup_run_util.h"
#include "test_support.h"

namespace {

BOOL CALLBACK collect_text(HWND window, LPARAM context) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  reinterpret_cast<std::wstring*>(context)->append(text).append(L"|");
  return TRUE;
}

TEST(PkgsetupExe, IsPaddedToExactlyTheStubSize) {
  EXPECT_EQ(built_stub().size(), STUB_SIZE);
  ASSERT_GE(built_stub().size(), 2u);
  EXPECT_EQ(built_stub()[0], 'M');
  EXPECT_EQ(built_stub()[1], 'Z');
}

TEST(PkgsetupExe, ABareStubEndsWithTheNoPackageCode) {
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.at("bare.exe"), built_stub()));
  SetupProcess child = start_setup(dir.at("bare.exe"));
  ASSERT_TRUE(child.started);
  EXPECT_EQ(finish_setup(&child, 120000), 2);
}

TEST(PkgsetupExe, AValidPackageInstallsUnattendedAndEndsNormally) {
  ScratchDir dir;
  PackageBuilder p;
  p.file("readme.txt", text_bytes("hello"), false, package_time(2014, 10, 20, 0, 0, 0, 0));
  p.end();
  ASSERT_TRUE(p.write(dir.at("setup.exe"), &built_stub()));
  SetupProcess child = start_setup(dir.at("setup.exe"), wide(dir.at("target")));
  ASSERT_TRUE(child.started);
  EXPECT_EQ(finish_setup(&child, 120000), 0);
  EXPECT_EQ(read_file(dir.at("target/readme.txt")), text_bytes("hello"));
}

TEST(PkgsetupExe, ACorruptedPackageShowsTheErrorBoxThenEndsWithOne) {
  ScratchDir dir;
  PackageBuilder p;
  p.file("readme.txt", text_bytes("hello"), false, package_time(2014, 10, 20, 0, 0, 0, 0));
  p.end();
  ASSERT_TRUE(p.write(dir.at("setup.exe"), &built_stub()));
  Bytes bytes = read_file(dir.at("setup.exe"));
  bytes.back() ^= 0x20;
  ASSERT_TRUE(write_file(dir.at("setup.exe"), bytes));

  SetupProcess child = start_setup(dir.at("setup.exe"));
  ASSERT_TRUE(child.started);
  HWND box = wait_for_window(child.id(), L"#32770", 120000);
  ASSERT_NE(box, nullptr) << "no message box appeared";
  EXPECT_EQ(window_text(box), L"Error");
  std::wstring texts = L"|";
  EnumChildWindows(box, collect_text, reinterpret_cast<LPARAM>(&texts));
  EXPECT_NE(texts.find(L"|This file is corrupted|"), std::wstring::npos);
  // (The box's topmost flag is not checked: Wine's message box does not
  // reflect MB_TOPMOST in the window's extended style.)
  // Still waiting for the user: the process has not ended behind the box.
  EXPECT_FALSE(has_ended(child));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(finish_setup(&child, 120000), 1);
}

}  // namespace
