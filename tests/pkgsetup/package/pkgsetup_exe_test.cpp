// The built pkgsetup.exe itself, run as a real process under the window
// manager: its exit codes for a bare stub, a valid and a corrupted package,
// and the message box it shows for the corrupted one.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "package.h"
#include "test_support.h"

namespace {

// The build passes a host path; the Win32 side sees the host's root as Z:.
std::string windows_path(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

const Bytes& built_stub() {
  static const Bytes bytes = read_file(windows_path(PKGSETUP_EXE));
  return bytes;
}

struct Child {
  PROCESS_INFORMATION process{};
  bool started = false;
};

// Starts exe with the command-line tail `arguments` (empty: interactive).
Child start(const std::string& exe, const std::wstring& arguments = L"") {
  Child child;
  std::wstring command = L"\"" + std::filesystem::u8path(exe).wstring() + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  child.started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &child.process) != 0;
  return child;
}

// Waits (generously: the machine is shared) and returns the exit code, or
// -1000 when the process did not end.
long finish(Child* child, DWORD deadline_ms = 120000) {
  long code = -1000;
  if (WaitForSingleObject(child->process.hProcess, deadline_ms) == WAIT_OBJECT_0) {
    DWORD exit_code = 0;
    GetExitCodeProcess(child->process.hProcess, &exit_code);
    code = static_cast<long>(exit_code);
  } else {
    TerminateProcess(child->process.hProcess, 99);
  }
  CloseHandle(child->process.hThread);
  CloseHandle(child->process.hProcess);
  return code;
}

struct BoxSearch {
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK find_box(HWND window, LPARAM context) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t class_name[64] = {};
  GetClassNameW(window, class_name, 64);
  if (owner == search->process_id && std::wstring(class_name) == L"#32770" && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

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
  Child child = start(dir.at("bare.exe"));
  ASSERT_TRUE(child.started);
  EXPECT_EQ(finish(&child), 2);
}

TEST(PkgsetupExe, AValidPackageInstallsUnattendedAndEndsNormally) {
  ScratchDir dir;
  PackageBuilder p;
  p.file("readme.txt", text_bytes("hello"), false, package_time(2014, 10, 20, 0, 0, 0, 0));
  p.end();
  ASSERT_TRUE(p.write(dir.at("setup.exe"), &built_stub()));
  Child child = start(dir.at("setup.exe"), std::filesystem::u8path(dir.at("target")).wstring());
  ASSERT_TRUE(child.started);
  EXPECT_EQ(finish(&child), 0);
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

  Child child = start(dir.at("setup.exe"));
  ASSERT_TRUE(child.started);
  BoxSearch search{child.process.dwProcessId, nullptr};
  for (int i = 0; i < 1200 && !search.found; i++) {  // up to two minutes
    EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(100);
  }
  ASSERT_NE(search.found, nullptr) << "no message box appeared";
  wchar_t caption[64] = {};
  GetWindowTextW(search.found, caption, 64);
  EXPECT_EQ(std::wstring(caption), L"Error");
  std::wstring texts = L"|";
  EnumChildWindows(search.found, collect_text, reinterpret_cast<LPARAM>(&texts));
  EXPECT_NE(texts.find(L"|This file is corrupted|"), std::wstring::npos);
  // (The box's topmost flag is not checked: Wine's message box does not
  // reflect MB_TOPMOST in the window's extended style.)
  // Still waiting for the user: the process has not ended behind the box.
  EXPECT_EQ(WaitForSingleObject(child.process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  PostMessageW(search.found, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(finish(&child), 1);
}

}  // namespace
