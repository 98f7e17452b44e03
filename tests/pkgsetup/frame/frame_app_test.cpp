// The application object's run and the single-instance channel between real
// processes: this test executable starts copies of itself, each in a role
// (first instance or second start) chosen by the environment.
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>

#include <string.h>

#include <string>
#include <vector>

#include "frame_app.h"
#include "frame_instance.h"
#include "frame_instance_names.h"
#include "frame_shell.h"
#include "frame_window.h"

namespace {

const DWORD CHILD_DEADLINE_MS = 120000;
const UINT WM_TEST_BLOCK = WM_APP + 1;

std::wstring env(const wchar_t* name) {
  wchar_t value[2048];
  const DWORD n = GetEnvironmentVariableW(name, value, 2048);
  return n > 0 && n < 2048 ? std::wstring(value, n) : std::wstring();
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void touch(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
}

void append(const std::wstring& path, const std::string& line) {
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written;
  const std::string text = line + "\n";
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

std::string read_all(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "";
  std::string text(65536, 0);
  DWORD n = 0;
  ReadFile(f, &text[0], static_cast<DWORD>(text.size()), &n, nullptr);
  CloseHandle(f);
  text.resize(n);
  return text;
}

// Polls until `done` holds, for at most a generous deadline.
template <class F>
bool eventually(F done) {
  for (int i = 0; i < 1200; ++i) {
    if (done()) return true;
    Sleep(100);
  }
  return done();
}

// The first-instance role: a hidden main window; every forwarded command is
// appended to "commands"; "repeat block" keeps the message loop busy until
// the file "release" appears; "---quit" ends the run.
class FirstApp : public TFrameApp {
 public:
  explicit FirstApp(const std::wstring& dir) : dir_(dir) {}
  class Main : public TFrameWindow {
   public:
    explicit Main(FirstApp* app) : app_(app) {}
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
      if (hwnd == this->hwnd && msg == WM_TEST_BLOCK) {
        touch(app_->dir_ + L"\\blocked");
        eventually([&] { return exists(app_->dir_ + L"\\release"); });
        return 0;
      }
      return TFrameWindow::WindowProc(hwnd, msg, wparam, lparam);
    }
    FirstApp* app_;
  };
  int OnInit() override {
    main_.Create(nullptr, L"first", WS_OVERLAPPEDWINDOW, nullptr, nullptr);
    touch(dir_ + L"\\ready");
    return main_.hwnd ? 0 : 3;
  }
  int OnExit() override { return 0; }
  void OnCommand(const char* text) override {
    append(dir_ + L"\\commands", text);
    if (std::string(text) == "repeat block") PostMessageW(main_.hwnd, WM_TEST_BLOCK, 0, 0);
    if (std::string(text) == "---quit") DestroyWindow(main_.hwnd);
  }
  std::wstring dir_;
  Main main_{this};
};

// The second-start role: the command line comes from the environment; a
// run that gets as far as OnInit leaves the file "init".
class SecondApp : public TFrameApp {
 public:
  explicit SecondApp(const std::wstring& dir) : dir_(dir) {}
  int OnInit() override {
    touch(dir_ + L"\\init");
    return 5;
  }
  int OnExit() override { return 6; }
  std::wstring dir_;
};

int run_role(const std::wstring& role) {
  frame_instance = GetModuleHandleW(nullptr);
  static std::wstring cmdline;
  cmdline = env(L"FRAME_TEST_CMDLINE");
  frame_cmdline = cmdline.c_str();
  const std::wstring dir = env(L"FRAME_TEST_DIR");
  if (role == L"first") {
    FirstApp app(dir);
    return app.Run();
  }
  SecondApp app(dir);
  return app.Run();
}

std::wstring own_path() {
  wchar_t path[INSTANCE_NAME_CAPACITY];
  EXPECT_TRUE(get_module_path(path));
  return path;
}

struct Child {
  PROCESS_INFORMATION pi = {};
  bool started = false;
};

Child start(const std::wstring& exe, const std::wstring& role, const std::wstring& dir,
            const wchar_t* cmdline) {
  SetEnvironmentVariableW(L"FRAME_TEST_ROLE", role.c_str());
  SetEnvironmentVariableW(L"FRAME_TEST_DIR", dir.c_str());
  SetEnvironmentVariableW(L"FRAME_TEST_CMDLINE", cmdline && cmdline[0] ? cmdline : nullptr);
  std::wstring line = L"\"" + exe + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  Child c;
  c.started = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &c.pi);
  SetEnvironmentVariableW(L"FRAME_TEST_ROLE", nullptr);
  SetEnvironmentVariableW(L"FRAME_TEST_DIR", nullptr);
  SetEnvironmentVariableW(L"FRAME_TEST_CMDLINE", nullptr);
  return c;
}

// The child's exit code; the child is ended after the deadline (and the
// code is then 0x7E57).
DWORD finish(Child& c) {
  if (!c.started) return 0x7E57;
  if (WaitForSingleObject(c.pi.hProcess, CHILD_DEADLINE_MS) != WAIT_OBJECT_0) {
    TerminateProcess(c.pi.hProcess, 0x7E57);
    WaitForSingleObject(c.pi.hProcess, 10000);
  }
  DWORD code = 0x7E57;
  GetExitCodeProcess(c.pi.hProcess, &code);
  CloseHandle(c.pi.hProcess);
  CloseHandle(c.pi.hThread);
  c.started = false;
  return code;
}

class Channel : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = own_path();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t name[MAX_PATH];
    GetTempFileNameW(temp, L"frm", 0, name);
    DeleteFileW(name);
    dir_ = name;
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
  }
  void TearDown() override {
    for (Child* c : {&first_, &copy_first_}) {
      if (c->started) finish(*c);
    }
  }
  std::wstring sub(const wchar_t* name) {
    const std::wstring d = dir_ + L"\\" + name;
    CreateDirectoryW(d.c_str(), nullptr);
    return d;
  }
  // Starts the first instance and waits until it is in its message loop's
  // reach (OnInit done).
  void start_first(Child* c, const std::wstring& exe, const std::wstring& dir) {
    *c = start(exe, L"first", dir, nullptr);
    ASSERT_TRUE(c->started);
    ASSERT_TRUE(eventually([&] { return exists(dir + L"\\ready"); }));
  }
  DWORD second(const wchar_t* cmdline, const std::wstring& exe = L"") {
    Child c = start(exe.empty() ? exe_ : exe, L"second", sub(L"second"), cmdline);
    return finish(c);
  }
  std::string commands(const std::wstring& dir) { return read_all(dir + L"\\commands"); }
  bool received(const std::wstring& dir, const std::string& all) {
    return eventually([&] { return commands(dir) == all; });
  }
  std::wstring exe_, dir_;
  Child first_, copy_first_;
};

TEST_F(Channel, FirstStartMakesTheSectionAndSecondStartsForwardTheirCommandLines) {
  const std::wstring dir = sub(L"first");
  start_first(&first_, exe_, dir);

  // The section: the message window, 0x8064, a free slot.
  char16_t event_name[INSTANCE_NAME_CAPACITY], section_name[INSTANCE_NAME_CAPACITY];
  instance_names(reinterpret_cast<const char16_t*>(exe_.c_str()), event_name, section_name);
  HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, reinterpret_cast<wchar_t*>(section_name));
  ASSERT_NE(section, nullptr);
  const unsigned char* view = static_cast<const unsigned char*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  const std::wstring cls =
      std::wstring(L"__ZENTRAVO_GENERAL_MESSAGE_WINDOW_NAME__") + reinterpret_cast<wchar_t*>(event_name);
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, cls.c_str(), reinterpret_cast<wchar_t*>(event_name));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(instance_section_window(view), static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(window)));
  EXPECT_EQ(instance_section_message(view), 0x8064u);
  EXPECT_EQ(instance_section_length(view), 0u);
  UnmapViewOfFile(view);
  CloseHandle(section);
  // The event keeps the default security of its creator's account: its DACL
  // is the one an event made without a descriptor gets (whatever the
  // platform's default is), nothing wider.
  HANDLE event = OpenEventW(READ_CONTROL, FALSE, reinterpret_cast<wchar_t*>(event_name));
  ASSERT_NE(event, nullptr);
  HANDLE plain = CreateEventW(nullptr, FALSE, FALSE, L"frame_app_test_default_security");
  ASSERT_NE(plain, nullptr);
  PACL dacls[2] = {};
  PSECURITY_DESCRIPTOR descriptors[2] = {};
  HANDLE objects[2] = {event, plain};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(GetSecurityInfo(objects[i], SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacls[i], nullptr, &descriptors[i]),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  ASSERT_EQ(dacls[0] == nullptr, dacls[1] == nullptr);
  if (dacls[0]) {
    ASSERT_EQ(dacls[0]->AclSize, dacls[1]->AclSize);
    EXPECT_EQ(memcmp(dacls[0], dacls[1], dacls[0]->AclSize), 0);
  }
  LocalFree(descriptors[0]);
  LocalFree(descriptors[1]);
  CloseHandle(plain);
  CloseHandle(event);

  EXPECT_EQ(second(nullptr), 1u);
  ASSERT_TRUE(received(dir, "repeat\n"));
  EXPECT_EQ(second(L"D:\\Target"), 1u);
  ASSERT_TRUE(received(dir, "repeat\nrepeat D:\\Target\n"));
  // Too long to forward whole: nothing is forwarded, the start still ends 1.
  EXPECT_EQ(second(std::wstring(200, L'x').c_str()), 1u);
  // The same path in another letter case reaches the same first instance.
  std::wstring other_case = exe_;
  for (wchar_t& ch : other_case) ch = (ch >= L'a' && ch <= L'z') ? ch - 32 : ch;
  EXPECT_EQ(second(L"C:\\Case", other_case), 1u);
  ASSERT_TRUE(received(dir, "repeat\nrepeat D:\\Target\nrepeat C:\\Case\n"));
  EXPECT_FALSE(exists(sub(L"second") + L"\\init"));  // no second start got as far as OnInit

  EXPECT_EQ(second(L"---quit"), 1u);
  EXPECT_EQ(finish(first_), 0u);
  EXPECT_EQ(commands(dir), "repeat\nrepeat D:\\Target\nrepeat C:\\Case\n---quit\n");
}

TEST_F(Channel, ALaterTextIsDroppedWhileTheEarlierIsPending) {
  const std::wstring dir = sub(L"first");
  start_first(&first_, exe_, dir);
  EXPECT_EQ(second(L"block"), 1u);
  ASSERT_TRUE(eventually([&] { return exists(dir + L"\\blocked"); }));
  // The first instance is busy: the first text waits in the slot, the second
  // finds it taken.
  EXPECT_EQ(second(L"D:\\A"), 1u);
  EXPECT_EQ(second(L"D:\\B"), 1u);
  touch(dir + L"\\release");
  ASSERT_TRUE(received(dir, "repeat block\nrepeat D:\\A\n"));
  EXPECT_EQ(second(L"---quit"), 1u);
  EXPECT_EQ(finish(first_), 0u);
  EXPECT_EQ(commands(dir), "repeat block\nrepeat D:\\A\n---quit\n");
}

TEST_F(Channel, QuitWithoutAFirstInstanceEndsWithOneAndCreatesNothing) {
  const std::wstring dir = sub(L"second");
  Child c = start(exe_, L"second", dir, L"---quit");
  EXPECT_EQ(finish(c), 1u);
  EXPECT_FALSE(exists(dir + L"\\init"));
  // Without "---quit" the same role is a first instance and reaches OnInit.
  EXPECT_EQ(second(nullptr), 5u);
  EXPECT_TRUE(exists(dir + L"\\init"));
}

TEST_F(Channel, AFirstInstanceThatHoldsItsEventMakesSecondStartsEndWithMinusOne) {
  char16_t event_name[INSTANCE_NAME_CAPACITY], section_name[INSTANCE_NAME_CAPACITY];
  instance_names(reinterpret_cast<const char16_t*>(exe_.c_str()), event_name, section_name);
  // An event that is never released, as a hung first instance's would be.
  HANDLE held = CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<wchar_t*>(event_name));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(static_cast<int>(second(nullptr)), -1);
  EXPECT_FALSE(exists(sub(L"second") + L"\\init"));
  CloseHandle(held);
}

TEST_F(Channel, CopiesAtTwoPathsRunSideBySide) {
  const std::wstring copy_dir = sub(L"copy");
  const std::wstring copy = copy_dir + L"\\frame_app_copy.exe";
  ASSERT_TRUE(CopyFileW(exe_.c_str(), copy.c_str(), FALSE));
  const std::wstring dir = sub(L"first"), other = sub(L"other");
  start_first(&first_, exe_, dir);
  start_first(&copy_first_, copy, other);
  EXPECT_EQ(second(L"D:\\Copy", copy), 1u);
  ASSERT_TRUE(received(other, "repeat D:\\Copy\n"));
  EXPECT_EQ(second(L"D:\\Original"), 1u);
  ASSERT_TRUE(received(dir, "repeat D:\\Original\n"));
  EXPECT_EQ(second(L"---quit", copy), 1u);
  EXPECT_EQ(second(L"---quit"), 1u);
  EXPECT_EQ(finish(copy_first_), 0u);
  EXPECT_EQ(finish(first_), 0u);
  EXPECT_EQ(commands(other), "repeat D:\\Copy\n---quit\n");
}

// The build passes a host path; the Win32 side sees the host's root as Z:.
std::wstring windows_path(const char* host) {
  std::wstring path(host, host + strlen(host));
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

TEST(Entry, TheToolkitsEntryHandsOverTailShowCommandAndInstance) {
  const std::wstring exe = windows_path(FRAME_ENTRY_APP);
  std::wstring line = L"\"" + exe + L"\"  D:\\Target \"x\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWMINNOACTIVE;
  Child c;
  c.started = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &c.pi);
  ASSERT_TRUE(c.started);
  EXPECT_EQ(finish(c), 0x107u);
}

// In-process runs (no channel) of the run sequence.
class Sequence : public TFrameApp {
 public:
  int OnInit() override {
    ++inits;
    main.Create(nullptr, L"main", WS_OVERLAPPEDWINDOW, nullptr, nullptr);
    registered_during_init = frame_find_window(main.hwnd) == &main;
    if (close_main) PostMessageW(main.hwnd, WM_CLOSE, 0, 0);
    return init_result;
  }
  int OnExit() override {
    ++exits;
    return 7;
  }
  int init_result = 0;
  bool close_main = false;
  int inits = 0, exits = 0;
  bool registered_during_init = false;
  TFrameWindow main;
};

TEST(Run, OnInitReturningTwoSkipsTheLoopAndOnExitAndClosesTheChannel) {
  frame_instance = GetModuleHandleW(nullptr);
  frame_cmdline = L"";
  Sequence app;
  ASSERT_EQ(frame_app, &app);
  app.init_result = 2;
  EXPECT_EQ(app.Run(), 2);
  EXPECT_EQ(app.inits, 1);
  EXPECT_EQ(app.exits, 0);
  EXPECT_TRUE(app.registered_during_init);
  EXPECT_EQ(app.main.hwnd, nullptr);  // toolkit stopped
  EXPECT_EQ(frame_windows, nullptr);
  // The channel is closed: its event is gone.
  char16_t event_name[INSTANCE_NAME_CAPACITY], section_name[INSTANCE_NAME_CAPACITY];
  instance_names(reinterpret_cast<const char16_t*>(own_path().c_str()), event_name, section_name);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, reinterpret_cast<wchar_t*>(event_name)), nullptr);
}

TEST(Run, DestroyingTheMainWindowEndsTheLoopAndOnExitGivesTheCode) {
  frame_instance = GetModuleHandleW(nullptr);
  frame_cmdline = L"";
  Sequence app;
  app.single_instance = 0;
  app.close_main = true;
  EXPECT_EQ(app.Run(), 7);
  EXPECT_EQ(app.exits, 1);
  EXPECT_EQ(app.main.hwnd, nullptr);
}

TEST(Run, ASectionThatCannotBeMadeLeavesTheRunGoingWithoutTheChannel) {
  frame_instance = GetModuleHandleW(nullptr);
  frame_cmdline = L"";
  char16_t event_name[INSTANCE_NAME_CAPACITY], section_name[INSTANCE_NAME_CAPACITY];
  instance_names(reinterpret_cast<const char16_t*>(own_path().c_str()), event_name, section_name);
  // Another kind of object under the section's name: the mapping fails.
  HANDLE squatter = CreateEventW(nullptr, TRUE, TRUE, reinterpret_cast<wchar_t*>(section_name));
  ASSERT_NE(squatter, nullptr);
  Sequence app;
  app.init_result = 2;
  EXPECT_EQ(app.Run(), 2);
  EXPECT_EQ(app.inits, 1);
  CloseHandle(squatter);
}

// A main window that consumes one message id before dispatch, and counts
// what reaches its WindowProc.
const UINT WM_TEST_CONSUMED = WM_APP + 5;
const UINT WM_TEST_PASSED = WM_APP + 6;
class Consuming : public TFrameWindow {
 public:
  int PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_TEST_CONSUMED) {
      ++consumed;
      consumed_for = msg->hwnd;
      return 1;
    }
    return 0;
  }
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_TEST_CONSUMED || msg == WM_TEST_PASSED) ++dispatched;
    if (msg == WM_TEST_PASSED) PostMessageW(this->hwnd, WM_CLOSE, 0, 0);
    return TFrameWindow::WindowProc(hwnd, msg, wparam, lparam);
  }
  int consumed = 0, dispatched = 0;
  HWND consumed_for = nullptr;
};

class LoopApp : public TFrameApp {
 public:
  int OnInit() override {
    main.Create(nullptr, L"main", WS_OVERLAPPEDWINDOW, nullptr, nullptr);
    child.Create(nullptr, nullptr, WS_CHILD, main.hwnd, nullptr);
    // For the child: its own object has no answer of its own, so the main
    // window's PreTranslateMessage answers through the child's base.
    PostMessageW(child.hwnd, WM_TEST_CONSUMED, 0, 0);
    PostMessageW(child.hwnd, WM_TEST_PASSED, 0, 0);
    return 0;
  }
  int OnExit() override { return 0; }
  Consuming main;
  TFrameWindow child;
};

TEST(Run, TheLoopSkipsWhatPreTranslateMessageConsumes) {
  frame_instance = GetModuleHandleW(nullptr);
  frame_cmdline = L"";
  LoopApp app;
  app.single_instance = 0;
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(app.main.consumed, 1);
  EXPECT_EQ(app.main.dispatched, 1);  // only the message that was not consumed, bubbled up
  EXPECT_NE(app.main.consumed_for, nullptr);
}

}  // namespace

// A role in the environment makes this process a channel participant instead
// of a test run.
int main(int argc, char** argv) {
  const std::wstring role = env(L"FRAME_TEST_ROLE");
  if (!role.empty()) return run_role(role);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
