// The built pkgsetup.exe installing a package unattended, as a real process
// under Wine: cmd.exe runs the batches, the registry, the shell-link object
// and the shell do the rest. Everything is read back independently.
//
// The batches copy themselves ("%~f0") before they delete themselves, so
// their exact bytes can be compared, and append to order.log so that their
// order shows.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "setup_run_util.h"

namespace {

const wchar_t kUserKey[] = L"Software\\PkgsetupInstallTest";
const wchar_t kMachineKey[] = L"Software\\PkgsetupInstallTest";

const char kScript[] =
    "[locale]\r\n"
    "Install Test Setup\r\n"
    "Install into:\r\n"
    "C:\\unused\r\n"
    "Install\r\n"
    "Cancel\r\n"
    "Copying\r\n"
    "[locale.de]\r\n"
    "Installationstest\r\n"
    "Installieren nach:\r\n"
    "C:\\unbenutzt\r\n"
    "Installieren\r\n"
    "Abbrechen\r\n"
    "Kopiere\r\n"
    "[prepare]\r\n"
    "@echo off\r\n"
    "copy /y \"%~f0\" prepare.copy >nul\r\n"
    "set state=before-extraction\r\n"
    "if exist readme.txt set state=after-extraction\r\n"
    "echo prepare %state%>> order.log\r\n"
    "[bin_32]\r\n"
    "@echo off\r\n"
    "copy /y \"%~f0\" install_bin.copy >nul\r\n"
    "echo bin_32>> order.log\r\n"
    "[bin_64]\r\n"
    "@echo off\r\n"
    "copy /y \"%~f0\" install_bin.copy >nul\r\n"
    "echo bin_64>> order.log\r\n"
    "[uninstall]\r\n"
    "@echo off\r\n"
    "set_system_directory_here\r\n"
    "rd /s /q bin\r\n"
    "[register]\r\n"
    "HKEY_CURRENT_USER\\Software\\PkgsetupInstallTest\\Level=DWORD:1F\r\n"
    "HKEY_CURRENT_USER\\Software\\PkgsetupInstallTest\\=default text\r\n"
    "HKEY_CURRENT_USER\\Software\\PkgsetupInstallTest\\Lower=dword:10\r\n"
    "HKEY_CURRENT_USER\\Software\\PkgsetupInstallTest\\Empty=DWORD:\r\n"
    "HKEY_CURRENT_USER\\Software\\PkgsetupInstallTest\\Prefixed=DWORD:0x10\r\n"
    "HKEY_CURRENT_USER\\Software\\PkgsetupInstallTest\\Big=DWORD:123456789\r\n"
    "HKEY_CURRENT_USER\\Software\\PkgsetupInstallTest\\Equals=a=b=c\r\n"
    "HKEY_CURRENT_USER\\Software\\PkgsetupInstallTest\\Deep\\Er\\Name=deep\r\n"
    "HKEY_CURRENT_USER\\Software\\PkgsetupInstallTest\\Unicode=caf\xc3\xa9 \xe2\x82\xac\r\n"
    "HKEY_CURRENT_USER\\PkgsetupInstallTestOneBackslash=1\r\n"
    "hkey_current_user\\Software\\PkgsetupInstallTest\\LowerHive=1\r\n"
    "HKEY_CURRENT_USER\\Software\\PkgsetupInstallTest\\NoEquals\r\n"
    "\r\n"
    "HKEY_LOCAL_MACHINE\\Software\\PkgsetupInstallTest\\Machine=DWORD:abc\r\n"
    "[shortcuts]\r\n"
    "App.lnk=bin\\record.bat;Records its start\r\n"
    "Readme.lnk=readme.txt\r\n"
    "NoEquals.lnk\r\n"
    "[install]\r\n"
    "@echo off\r\n"
    "copy /y \"%~f0\" install.copy >nul\r\n"
    "set state=no-shortcuts\r\n"
    "if exist App.lnk set state=shortcuts-made\r\n"
    "echo install %state%>> order.log\r\n"
    "set_system_directory_here\r\n"
    "set_system_directory_here \r\n"
    "echo caf\xc3\xa9> oem.txt\r\n"
    "[install.de]\r\n"
    "@echo off\r\n"
    "echo install de>> order.log\r\n"
    "[run]\r\n"
    "bin\\record.bat one two  three\r\n"
    "#bin\\record.bat switched off\r\n"
    "[]\r\n";

const char kRecordBat[] =
    "@echo off\r\n"
    "echo %*> run.log\r\n"
    "cd>> run.log\r\n";

const PACKAGE_TIME kReadmeTime = package_time(2014, 10, 20, 10, 11, 12, 0);
const PACKAGE_TIME kToolTime = package_time(2021, 2, 28, 23, 59, 58, 50);

// [bin_64] on 64-bit Windows: where a 32-bit program runs under WOW64, or
// where this test itself is a 64-bit program.
const char *bin_section() { return sizeof(void *) == 8 || running_on_wow64() ? "bin_64" : "bin_32"; }

// The shell-folder lines the batches should carry, from this system's own
// registry (the same 32-bit view as the setup program's).
std::string shell_folder_lines() {
  static const wchar_t *values[] = {L"Common Desktop", L"Common Start Menu", L"Common Programs",
                                    L"Common Startup", L"Common AppData"};
  static const char *variables[] = {"Desktop", "StartMenu", "Programs", "Startup", "AppData"};
  std::string lines;
  for (int i = 0; i < 5; i++) {
    RegValue v = read_reg(HKEY_LOCAL_MACHINE,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                          values[i]);
    if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) continue;
    std::wstring folder(reinterpret_cast<const wchar_t *>(v.bytes.data()), v.bytes.size() / 2);
    folder = folder.c_str();
    char oem[4096] = {};
    WideCharToMultiByte(CP_OEMCP, 0, folder.c_str(), -1, oem, sizeof oem, nullptr, nullptr);
    lines += std::string("set ") + variables[i] + "=" + oem + "\r\n";
  }
  return lines;
}

// One unattended installation, shared by the tests below (it takes a few
// seconds on purpose: a 2 s start and a 1 s pause).
class UnattendedInstall : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    delete_reg_tree(HKEY_CURRENT_USER, kUserKey);
    delete_reg_tree(HKEY_LOCAL_MACHINE, kMachineKey, KEY_WOW64_32KEY);
    delete_reg_tree(HKEY_LOCAL_MACHINE, kMachineKey, KEY_WOW64_64KEY);
    PackageBuilder p;
    p.script(text_bytes(kScript));
    p.file("readme.txt", text_bytes("read me\r\n"), false, kReadmeTime);
    p.dir("bin");
    p.file("record.bat", text_bytes(kRecordBat), false, kReadmeTime);
    p.file("tool.txt", repetitive_bytes(100000), true, kToolTime);
    p.up();
    p.end();
    ASSERT_TRUE(p.write(dir_->at("setup.exe"), &built_stub()));
    target_ = dir_->at("target");

    const ULONGLONG start = GetTickCount64();
    SetupProcess setup = start_setup(dir_->at("setup.exe"), wide(target_));
    ASSERT_TRUE(setup.started);
    // No window is ever shown, while the setup runs. The target directory
    // is the installation's first trace.
    while (!has_ended(setup)) {
      if (visible_window_of(setup.id())) saw_window_ = true;
      if (!began_after_ms_ && GetFileAttributesA(target_.c_str()) != INVALID_FILE_ATTRIBUTES)
        began_after_ms_ = GetTickCount64() - start;
      Sleep(50);
    }
    exit_code_ = finish_setup(&setup);
    // [run] does not wait; its program writes run.log on its own.
    wait_for_file(target_ + "\\bin\\run.log");
    setup_id_ = setup.id();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string at(const std::string &relative) { return target_ + "\\" + relative; }

  static ScratchDir *dir_;
  static std::string target_;
  static bool saw_window_;
  static ULONGLONG began_after_ms_;
  static long exit_code_;
  static DWORD setup_id_;
};

ScratchDir *UnattendedInstall::dir_;
std::string UnattendedInstall::target_;
bool UnattendedInstall::saw_window_;
ULONGLONG UnattendedInstall::began_after_ms_;
long UnattendedInstall::exit_code_;
DWORD UnattendedInstall::setup_id_;

TEST_F(UnattendedInstall, ShowsNoWindowAndEndsWithZero) {
  EXPECT_FALSE(saw_window_);
  EXPECT_EQ(0, exit_code_);
}

// The start timer gives a person two seconds to see what runs; only the lower
// bound is checked, a slow machine may take longer.
TEST_F(UnattendedInstall, BeginsTwoSecondsAfterTheStart) {
  EXPECT_NE(0u, began_after_ms_) << "the target directory never appeared";
  EXPECT_GE(began_after_ms_, 1900u);
}

TEST_F(UnattendedInstall, LeavesNothingRunning) {
  int children = -1;
  for (int i = 0; i < 600 && children != 0; i++) {
    children = live_children(setup_id_);
    if (children) Sleep(100);
  }
  EXPECT_EQ(0, children);
}

TEST_F(UnattendedInstall, WritesTheFilesWithTheirTimes) {
  EXPECT_EQ("read me\r\n", file_text(at("readme.txt")));
  EXPECT_EQ(repetitive_bytes(100000), read_file(at("bin\\tool.txt")));
  EXPECT_EQ(utc_ms(kReadmeTime), file_write_time_ms(at("readme.txt")));
  EXPECT_EQ(utc_ms(kToolTime), file_write_time_ms(at("bin\\tool.txt")));
}

TEST_F(UnattendedInstall, RunsTheBatchesInOrder) {
  const char *bin = bin_section();
  EXPECT_EQ(std::string("prepare before-extraction\r\n") + bin + "\r\ninstall shortcuts-made\r\n",
            file_text(at("order.log")));
}

TEST_F(UnattendedInstall, RemovesTheBatchesThatRanAndKeepsUninstall) {
  EXPECT_FALSE(path_exists(at("prepare.bat")));
  EXPECT_FALSE(path_exists(at("install_bin.bat")));
  EXPECT_FALSE(path_exists(at("install.bat")));
  EXPECT_EQ("@echo off\r\n" + shell_folder_lines() + "rd /s /q bin\r\n", file_text(at("uninstall.bat")));
}

TEST_F(UnattendedInstall, WritesTheBatchTextsExactly) {
  EXPECT_EQ(
      "@echo off\r\n"
      "copy /y \"%~f0\" prepare.copy >nul\r\n"
      "set state=before-extraction\r\n"
      "if exist readme.txt set state=after-extraction\r\n"
      "echo prepare %state%>> order.log\r\n"
      "del prepare.bat\r\n",
      file_text(at("prepare.copy")));
  EXPECT_EQ(std::string("@echo off\r\n"
                        "copy /y \"%~f0\" install_bin.copy >nul\r\n"
                        "echo ") +
                bin_section() +
                ">> order.log\r\n"
                "del install_bin.bat\r\n",
            file_text(at("install_bin.copy")));
  // The marker becomes the shell folders; with a trailing space it is an
  // ordinary line; the e-acute reaches cmd.exe in the OEM code page (437).
  EXPECT_EQ(
      "@echo off\r\n"
      "copy /y \"%~f0\" install.copy >nul\r\n"
      "set state=no-shortcuts\r\n"
      "if exist App.lnk set state=shortcuts-made\r\n"
      "echo install %state%>> order.log\r\n" +
          shell_folder_lines() +
          "set_system_directory_here \r\n"
          "echo caf\x82> oem.txt\r\n"
          "del install.bat\r\n",
      file_text(at("install.copy")));
  EXPECT_EQ("caf\x82\r\n", file_text(at("oem.txt")));
  EXPECT_NE(std::string::npos, shell_folder_lines().find("set Programs="))
      << "the prefix names no all-users Programs folder";
}

struct RegCase {
  const wchar_t *name;
  DWORD type;
  Bytes bytes;
};

TEST_F(UnattendedInstall, WritesTheRegisterEntries) {
  const RegCase cases[] = {
      {L"Level", REG_DWORD, dword_bytes(0x1F)},
      {L"", REG_SZ, sz_bytes(L"default text")},
      {L"Lower", REG_SZ, sz_bytes(L"dword:10")},
      {L"Empty", REG_DWORD, dword_bytes(0)},
      {L"Prefixed", REG_DWORD, dword_bytes(0)},
      {L"Big", REG_DWORD, dword_bytes(0x23456789)},
      {L"Equals", REG_SZ, sz_bytes(L"a=b=c")},
      {L"Unicode", REG_SZ, sz_bytes(L"caf\u00e9 \u20ac")},
      {L"LowerHive", REG_NONE, {}},
      {L"NoEquals", REG_NONE, {}},
  };
  for (const RegCase &c : cases) {
    RegValue v = read_reg(HKEY_CURRENT_USER, kUserKey, c.name);
    EXPECT_EQ(c.type, v.type) << utf8(c.name);
    EXPECT_EQ(c.bytes, v.bytes) << utf8(c.name);
  }
  RegValue deep = read_reg(HKEY_CURRENT_USER, std::wstring(kUserKey) + L"\\Deep\\Er", L"Name");
  EXPECT_EQ(sz_bytes(L"deep"), deep.bytes);
  EXPECT_EQ(static_cast<DWORD>(REG_NONE),
            read_reg(HKEY_CURRENT_USER, L"", L"PkgsetupInstallTestOneBackslash").type);
}

TEST_F(UnattendedInstall, WritesMachineValuesIntoTheProgramsOwnView) {
  // No view flag: a 32-bit setup writes the 32-bit view (on 64-bit Windows
  // the system redirects it); a setup built for 64 bits writes the 64-bit one.
  const REGSAM own_view = sizeof(void *) == 4 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  RegValue in_view = read_reg(HKEY_LOCAL_MACHINE, kMachineKey, L"Machine", own_view);
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), in_view.type);
  EXPECT_EQ(dword_bytes(0xABC), in_view.bytes);
  if (running_on_wow64()) {
    // Redirected: the 64-bit view has no such key, and the value sits under
    // Wow6432Node there.
    EXPECT_FALSE(reg_key_exists(HKEY_LOCAL_MACHINE, kMachineKey, KEY_WOW64_64KEY));
    EXPECT_EQ(dword_bytes(0xABC),
              read_reg(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\PkgsetupInstallTest", L"Machine",
                       KEY_WOW64_64KEY)
                  .bytes);
  }
}

TEST_F(UnattendedInstall, MakesTheShortcuts) {
  Shortcut app = load_shortcut(at("App.lnk"));
  ASSERT_TRUE(app.loaded);
  EXPECT_EQ(wide(at("bin\\record.bat")), app.path);
  EXPECT_EQ(L"Records its start", app.description);
  EXPECT_EQ(wide(at("bin")), app.working_dir);
  EXPECT_EQ(L"", app.arguments);
  Shortcut readme = load_shortcut(at("Readme.lnk"));
  ASSERT_TRUE(readme.loaded);
  EXPECT_EQ(wide(at("readme.txt")), readme.path);
  EXPECT_EQ(L"", readme.description);
  EXPECT_EQ(wide(target_), readme.working_dir);
  EXPECT_FALSE(path_exists(at("NoEquals.lnk")));
}

TEST_F(UnattendedInstall, RunsTheRunEntriesWithParametersInTheirDirectory) {
  // Every word after the first space, the spaces between them kept; the
  // "#" line started nothing.
  EXPECT_EQ("one two  three\r\n" + at("bin") + "\r\n", file_text(at("bin\\run.log")));
}

// Packs `script` with a readme.txt into dir's setup.exe and installs it
// unattended into dir's "target"; returns the exit code, or -2 when the
// package could not be written or the setup not started.
long install_with_readme(const ScratchDir &dir, const std::string &script) {
  PackageBuilder p;
  p.script(text_bytes(script));
  p.file("readme.txt", text_bytes("read me\r\n"), false, kReadmeTime);
  p.end();
  if (!p.write(dir.at("setup.exe"), &built_stub())) return -2;
  SetupProcess setup = start_setup(dir.at("setup.exe"), wide(dir.at("target")));
  if (!setup.started) return -2;
  return finish_setup(&setup);
}

// A batch that leaves before its last line never deletes itself; the wait
// ends with its interpreter instead, and the installation goes on.
TEST(BatchLeavingEarly, DoesNotHangTheInstallation) {
  ScratchDir dir;
  EXPECT_EQ(0, install_with_readme(dir, "[locale]\r\nT\r\nL\r\nC:\\x\r\nS\r\nC\r\nP\r\n"
                                        "[prepare]\r\n@echo off\r\necho prepare>> order.log\r\nexit\r\n"
                                        "[install]\r\n@echo off\r\necho install>> order.log\r\n[]\r\n"));
  EXPECT_EQ("prepare\r\ninstall\r\n", file_text(dir.at("target/order.log")));
  EXPECT_TRUE(path_exists(dir.at("target/prepare.bat")));
  EXPECT_FALSE(path_exists(dir.at("target/install.bat")));
  EXPECT_EQ("read me\r\n", file_text(dir.at("target/readme.txt")));
}

// Registered a second time with a German system locale (see CMakeLists.txt):
// "[locale.de]" exists, so the run takes "[install.de]" over "[install]".
TEST(LocaleVariant, IsChosenFromTheSystemLocale) {
  const char *locale = getenv("PKGSETUP_TEST_LOCALE");
  if (!locale || std::string(locale) != "de") GTEST_SKIP() << "runs with a German system locale only";
  ScratchDir dir;
  EXPECT_EQ(0, install_with_readme(dir, kScript));
  const char *bin = bin_section();
  EXPECT_EQ(std::string("prepare before-extraction\r\n") + bin + "\r\ninstall de\r\n",
            file_text(dir.at("target/order.log")));
  EXPECT_FALSE(path_exists(dir.at("target/install.copy")));
}

}  // namespace
