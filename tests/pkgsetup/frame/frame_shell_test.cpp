// Shell operations under Wine: shortcut files loaded back through the
// shell-link object, the module path of a program started through a short
// path, and the folder picker driven from a second thread.
#include "frame_shell.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh directory under the temporary directory, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    static int counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"pkg_shell_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(counter++);
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::wstring& path() const { return path_; }
  std::wstring at(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---- Shortcut files ------------------------------------------------------

struct LinkRead {
  bool loaded = false;
  std::wstring target, directory, description;
};

// The shortcut file as the shell-link object reads it back.
LinkRead load_link(const std::wstring& file) {
  LinkRead r;
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
      SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
    wchar_t text[1024];
    r.loaded = true;
    if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) r.target = text;
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) r.directory = text;
    if (SUCCEEDED(link->GetDescription(text, 1024))) r.description = text;
  }
  if (persist) persist->Release();
  if (link) link->Release();
  CoUninitialize();
  return r;
}

struct LinkCase {
  const wchar_t* target;
  const wchar_t* description;
  const wchar_t* directory;  // expected working directory
};
class CreateShortcutFile : public ::testing::TestWithParam<LinkCase> {};
TEST_P(CreateShortcutFile, WritesTargetWorkingDirectoryAndDescription) {
  const LinkCase& c = GetParam();
  ScratchDir dir;
  std::wstring link = dir.at(L"Tool.lnk");
  ASSERT_EQ(create_shortcut_file(link.c_str(), c.target, c.description), 1);
  LinkRead got = load_link(link);
  ASSERT_TRUE(got.loaded);
  EXPECT_EQ(got.target, c.target);
  EXPECT_EQ(got.directory, c.directory);
  EXPECT_EQ(got.description, c.description);
}
const LinkCase kLinkCases[] = {
    {L"D:\\Apps\\tool.exe", L"Tool", L"D:\\Apps"},
    // A drive root keeps its backslash: "C:" alone would be the drive's
    // current directory.
    {L"C:\\tool.exe", L"At the root", L"C:\\"},
    {L"D:\\tool.exe", L"At the root of D", L"D:\\"},
    {L"C:\\Program Files\\Zentravo Tool\\bin\\tool.exe", L"Spaces, depth", L"C:\\Program Files\\Zentravo Tool\\bin"},
    {L"C:\\Werkzeuge\\Grüße\\Größe.exe", L"Größe 日本", L"C:\\Werkzeuge\\Grüße"},
};
INSTANTIATE_TEST_SUITE_P(Table, CreateShortcutFile, ::testing::ValuesIn(kLinkCases));

TEST(CreateShortcutFileRelative, LandsInTheCurrentDirectory) {
  ScratchDir dir;
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
  int result = create_shortcut_file(L"Relative Tool.lnk", L"C:\\Apps\\tool.exe", L"Relative");
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(result, 1);
  LinkRead got = load_link(dir.at(L"Relative Tool.lnk"));
  EXPECT_TRUE(got.loaded);
  EXPECT_EQ(got.target, L"C:\\Apps\\tool.exe");
}

TEST(CreateShortcutFileLimits, TakesATargetOf259Characters) {
  ScratchDir dir;
  std::wstring target = L"C:\\" + std::wstring(259 - 3 - 4, L'a') + L".exe";
  ASSERT_EQ(target.size(), 259u);
  std::wstring link = dir.at(L"long.lnk");
  EXPECT_EQ(create_shortcut_file(link.c_str(), target.c_str(), L"Long"), 1);
  EXPECT_TRUE(exists(link));
}

struct RefusedLink {
  const char* name;
  std::wstring target;
  bool missing_directory;  // the link goes into a directory that does not exist
};
class CreateShortcutFileRefuses : public ::testing::TestWithParam<RefusedLink> {};
TEST_P(CreateShortcutFileRefuses, WithZeroAndNoFile) {
  ScratchDir dir;
  std::wstring link = GetParam().missing_directory ? dir.at(L"no such dir\\x.lnk") : dir.at(L"x.lnk");
  EXPECT_EQ(create_shortcut_file(link.c_str(), GetParam().target.c_str(), L"Refused"), 0);
  EXPECT_FALSE(exists(link));
}
const RefusedLink kRefusedLinks[] = {
    {"target_of_260_characters", L"C:\\" + std::wstring(260 - 3 - 4, L'a') + L".exe", false},
    {"target_far_too_long", L"C:\\" + std::wstring(4000, L'a') + L".exe", false},
    {"target_without_backslash", L"tool.exe", false},
    {"target_with_slashes_only", L"C:/Apps/tool.exe", false},
    {"empty_target", L"", false},
    {"not_saved", L"C:\\Apps\\tool.exe", true},
};
INSTANTIATE_TEST_SUITE_P(Table, CreateShortcutFileRefuses, ::testing::ValuesIn(kRefusedLinks),
                         [](const ::testing::TestParamInfo<RefusedLink>& i) { return std::string(i.param.name); });

// ---- Module path ---------------------------------------------------------

TEST(GetModulePath, NamesThisProgram) {
  wchar_t path[512];
  ASSERT_EQ(get_module_path(path), 1);
  std::wstring got = path;
  EXPECT_TRUE(exists(got));
  const std::wstring name = L"pkg_frame_shell_test.exe";
  ASSERT_GE(got.size(), name.size());
  EXPECT_EQ(_wcsicmp(got.c_str() + got.size() - name.size(), name.c_str()), 0) << got;
}

TEST(GetModulePath, GivesTheLongFormForAProgramStartedThroughAShortPath) {
  ScratchDir dir;
  std::wstring folder = dir.at(L"Long Folder Name For The Probe");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  std::wstring program = folder + L"\\module path probe program.exe";
  // The probe is built beside this test program.
  wchar_t probe[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, probe, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::wstring built = probe;
  built = built.substr(0, built.find_last_of(L'\\') + 1) + L"module_path_probe.exe";
  ASSERT_TRUE(CopyFileW(built.c_str(), program.c_str(), FALSE)) << built;
  wchar_t short_path[MAX_PATH];
  ASSERT_GT(GetShortPathNameW(program.c_str(), short_path, MAX_PATH), 0u);
  wchar_t long_path[MAX_PATH];
  ASSERT_GT(GetLongPathNameW(program.c_str(), long_path, MAX_PATH), 0u);
  // Both the folder and the file have a short name that differs.
  ASSERT_NE(std::wstring(short_path).find(L"~"), std::wstring::npos) << short_path;
  ASSERT_EQ(std::wstring(short_path).find(L"Long Folder"), std::wstring::npos) << short_path;

  std::wstring out = dir.at(L"probe.out");
  std::wstring command = L"\"" + std::wstring(short_path) + L"\" \"" + out + L"\"";
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  PROCESS_INFORMATION child = {};
  ASSERT_TRUE(CreateProcessW(short_path, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &start, &child));
  DWORD code = 99;
  if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 98);
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  ASSERT_EQ(code, 0u);

  FILE* f = _wfopen(out.c_str(), L"rb");
  ASSERT_NE(f, nullptr);
  wchar_t got[512] = {};
  size_t n = fread(got, sizeof(wchar_t), 511, f);
  fclose(f);
  EXPECT_EQ(std::wstring(got, n), std::wstring(long_path));
}

// ---- Folder picker -------------------------------------------------------

// Drives the picker from a second thread: waits (bounded) for a visible
// dialog of this process, notes whether the title is shown in it, optionally
// selects a folder, then presses a button.
struct PickerDriver {
  DWORD thread_of_picker = 0;
  const wchar_t* title = nullptr;
  const wchar_t* select = nullptr;  // folder to select before pressing
  int button = IDCANCEL;
  bool found = false;
  bool title_shown = false;
};

BOOL CALLBACK take_own_dialog(HWND window, LPARAM out) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (pid == GetCurrentProcessId() && IsWindowVisible(window) && wcscmp(cls, L"#32770") == 0) {
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
  }
  return TRUE;
}

HWND find_dialog() {
  HWND found = nullptr;
  EnumWindows(take_own_dialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

BOOL CALLBACK note_title(HWND child, LPARAM arg) {
  PickerDriver* d = reinterpret_cast<PickerDriver*>(arg);
  wchar_t text[256] = {};
  GetWindowTextW(child, text, 256);
  if (wcscmp(text, d->title) == 0) d->title_shown = true;
  return TRUE;
}

DWORD WINAPI drive_picker(void* arg) {
  PickerDriver* d = static_cast<PickerDriver*>(arg);
  HWND dialog = nullptr;
  for (int i = 0; i < 600 && !dialog; i++) {  // up to 30 s
    Sleep(50);
    dialog = find_dialog();
  }
  if (!dialog) {
    // Ends the picker's modal loop, so that the test fails instead of hanging.
    PostThreadMessageW(d->thread_of_picker, WM_QUIT, 0, 0);
    return 0;
  }
  d->found = true;
  EnumChildWindows(dialog, note_title, reinterpret_cast<LPARAM>(d));
  if (d->select) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(d->select));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(d->button, BN_CLICKED), 0);
  return 0;
}

int run_picker(PickerDriver* driver, wchar_t* path) {
  driver->thread_of_picker = GetCurrentThreadId();
  HANDLE thread = CreateThread(nullptr, 0, drive_picker, driver, 0, nullptr);
  if (!thread) return -1;
  int result = browse_for_folder(path, driver->title);
  WaitForSingleObject(thread, 60000);
  CloseHandle(thread);
  return result;
}

TEST(BrowseForFolder, CancelledFromOutsideReturnsZero) {
  PickerDriver driver;
  driver.title = L"Select Target Directory";
  driver.button = IDCANCEL;
  wchar_t path[MAX_PATH] = L"untouched";
  EXPECT_EQ(run_picker(&driver, path), 0);
  EXPECT_TRUE(driver.found);
  EXPECT_TRUE(driver.title_shown);
}

TEST(BrowseForFolder, AChosenFolderComesBackAsItsPath) {
  wchar_t folder[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(folder, MAX_PATH), 0u);
  PickerDriver driver;
  driver.title = L"Select Target Directory";
  driver.select = folder;
  driver.button = IDOK;
  wchar_t path[MAX_PATH] = L"";
  EXPECT_EQ(run_picker(&driver, path), 1);
  EXPECT_TRUE(driver.found);
  EXPECT_EQ(_wcsicmp(path, folder), 0) << path;
}

}  // namespace
