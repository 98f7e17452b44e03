// Extraction reporting to a real window under the Win32 window manager:
// the progress messages, and the drain between files.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "extract_window.h"
#include "frame_drain.h"
#include "package.h"
#include "package_tree.h"
#include "test_support.h"

namespace {

const UINT WM_TEST_POSTED = WM_APP + 1;

struct Event {
  UINT message;
  WPARAM kind;
  std::wstring name;  // PROGRESS_FILE
  LPARAM value;       // PROGRESS_PERCENT
};

std::vector<Event>* events = nullptr;

LRESULT CALLBACK record_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETUP_PROGRESS) {
    Event e{message, wparam, L"", lparam};
    if (wparam == PROGRESS_FILE) e.name = reinterpret_cast<const wchar_t*>(lparam);
    events->push_back(e);
    return 0;
  }
  if (message == WM_TEST_POSTED) {
    events->push_back(Event{message, wparam, L"", lparam});
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

class ExtractToWindow : public testing::Test {
 protected:
  void SetUp() override {
    events = &recorded_;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = record_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PkgTestRecorder";
    RegisterClassW(&wc);
    window_ = CreateWindowW(L"PkgTestRecorder", L"progress", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                            nullptr, nullptr, wc.hInstance, nullptr);
    other_ = CreateWindowW(L"PkgTestRecorder", L"other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                           nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    ASSERT_NE(other_, nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    recorded_.clear();
  }
  void TearDown() override {
    DestroyWindow(window_);
    DestroyWindow(other_);
    events = nullptr;
  }
  std::vector<Event> recorded_;
  HWND window_ = nullptr;
  HWND other_ = nullptr;
};

TEST_F(ExtractToWindow, SendsFileThenPercentAndDrainsOnlyItsOwnWindow) {
  ScratchDir work, target;
  PackageBuilder p;
  const PACKAGE_TIME t = package_time(2014, 10, 20, 0, 0, 0, 0);
  p.dir("bin");
  p.file("a.txt", repetitive_bytes(3000), true, t);
  p.up();
  p.file("Grüße 日本.txt", text_bytes("x"), false, t);
  p.end();
  ASSERT_TRUE(p.write(work.at("setup.exe")));
  PACKAGE_INFO info;
  ASSERT_EQ(check_package(work.at("setup.exe").c_str(), &info), PACKAGE_VALID);
  package_info_free(&info);

  ASSERT_TRUE(PostMessageW(window_, WM_TEST_POSTED, 7, 0));
  ASSERT_TRUE(PostMessageW(other_, WM_TEST_POSTED, 8, 0));
  extract_tree(target.path().c_str(), work.at("setup.exe").c_str(), info.tree_offset, window_,
               WM_SETUP_PROGRESS);
  EXPECT_EQ(frame_drain_window, window_);

  // The posted message for the progress window was dispatched by the drain
  // after the first file's reports; the other window's message was not.
  ASSERT_EQ(recorded_.size(), 5u);
  EXPECT_EQ(recorded_[0].kind, static_cast<WPARAM>(PROGRESS_FILE));
  EXPECT_EQ(recorded_[0].name, L"a.txt");
  // Percentages count stored sizes: the data area holds them all, and the
  // second file's one stored byte comes last.
  const LPARAM total = static_cast<LPARAM>(p.data().size());
  EXPECT_EQ(recorded_[1].kind, static_cast<WPARAM>(PROGRESS_PERCENT));
  EXPECT_EQ(recorded_[1].value, (total - 1) * 100 / (total + 1));
  EXPECT_EQ(recorded_[2].message, WM_TEST_POSTED);
  EXPECT_EQ(recorded_[2].kind, 7u);
  EXPECT_EQ(recorded_[3].kind, static_cast<WPARAM>(PROGRESS_FILE));
  EXPECT_EQ(recorded_[3].name, L"Grüße 日本.txt");
  EXPECT_EQ(recorded_[4].kind, static_cast<WPARAM>(PROGRESS_PERCENT));
  EXPECT_EQ(recorded_[4].value, total * 100 / (total + 1));

  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, other_, WM_TEST_POSTED, WM_TEST_POSTED, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 8u);

  EXPECT_EQ(read_file(target.at("bin/a.txt")), repetitive_bytes(3000));
  EXPECT_TRUE(path_exists(target.at("Grüße 日本.txt")));
}

TEST_F(ExtractToWindow, TheDrainReturnsAtOnceAndLeavesThreadMessagesQueued) {
  frame_drain_window = window_;
  frame_drain_messages();
  EXPECT_TRUE(recorded_.empty());
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_TEST_POSTED, 1, 0));
  ASSERT_TRUE(PostMessageW(window_, WM_TEST_POSTED, 2, 0));
  ASSERT_TRUE(PostMessageW(window_, WM_TEST_POSTED, 3, 0));
  frame_drain_messages();
  ASSERT_EQ(recorded_.size(), 2u);
  EXPECT_EQ(recorded_[0].kind, 2u);
  EXPECT_EQ(recorded_[1].kind, 3u);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TEST_POSTED);
  EXPECT_EQ(msg.wParam, 1u);
}

}  // namespace
