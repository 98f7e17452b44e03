// The window toolkit on real windows under the Win32 window manager: the
// registry and bubbling, reflection, the kind defaults and sizing to text,
// placement, colours, the sizing clamp and the hover-text popup.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "frame_controls.h"
#include "frame_window.h"

namespace {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
};

// A window that records what reaches its WindowProc, then passes it on.
class Recorder : public TFrameWindow {
 public:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == watched || (msg == WM_CREATE && watched == 0)) seen.push_back({hwnd, msg, wparam, lparam});
    if (msg == WM_WINDOWPOSCHANGING && hwnd == this->hwnd) {
      pos_flags.push_back(reinterpret_cast<WINDOWPOS*>(lparam)->flags);
    }
    return TFrameWindow::WindowProc(hwnd, msg, wparam, lparam);
  }
  int count(HWND hwnd, UINT msg) const {
    int n = 0;
    for (const Seen& s : seen) n += s.hwnd == hwnd && s.msg == msg;
    return n;
  }
  UINT watched = 0;
  std::vector<Seen> seen;
  std::vector<UINT> pos_flags;
};

void pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

SIZE window_size(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

class FrameWindows : public testing::Test {
 protected:
  void SetUp() override {
    frame_instance = GetModuleHandleW(nullptr);
    frame_startup();
    top_.Create(nullptr, L"Top", WS_OVERLAPPEDWINDOW, nullptr, nullptr);
    ASSERT_NE(top_.hwnd, nullptr);
  }
  void TearDown() override {
    frame_shutdown();
    pump();
  }
  Recorder top_;
};

TEST_F(FrameWindows, StartupRegistersTheClassAndTheSharedTahomaFont) {
  const wchar_t base[] = L"__TFRAME_WINDOW_CLASS__";
  EXPECT_EQ(wcsncmp(frame_class_name, base, wcslen(base)), 0);
  for (const wchar_t* p = frame_class_name + wcslen(base); *p; ++p) {
    EXPECT_TRUE((*p >= L'0' && *p <= L'9') || (*p >= L'a' && *p <= L'f')) << *p;
  }
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  ASSERT_TRUE(GetClassInfoExW(frame_instance, frame_class_name, &wc));
  EXPECT_EQ(wc.style, 0x000Bu);
  EXPECT_EQ(wc.lpfnWndProc, frame_window_proc);
  LOGFONTW lf = {};
  ASSERT_NE(frame_font, nullptr);
  GetObjectW(frame_font, sizeof lf, &lf);
  EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
  EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
}

TEST_F(FrameWindows, FirstParentlessWindowIsMainAndTheLowStyleByteIsCleared) {
  EXPECT_EQ(frame_main_window, top_.hwnd);
  TFrameWindow panel;
  panel.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | 1, top_.hwnd, nullptr);
  ASSERT_NE(panel.hwnd, nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(panel.hwnd, GWL_STYLE)) & (WS_CHILD | WS_VISIBLE | 0xFF),
            static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
  wchar_t cls[600];
  GetClassNameW(panel.hwnd, cls, 600);
  EXPECT_STREQ(cls, frame_class_name);
  TFrameWindow other;
  other.Create(nullptr, L"Other", WS_OVERLAPPEDWINDOW, nullptr, nullptr);
  EXPECT_EQ(frame_main_window, top_.hwnd);
  EXPECT_EQ(frame_find_window(other.hwnd), &other);
  EXPECT_EQ(frame_find_window(nullptr), nullptr);
}

TEST_F(FrameWindows, ChildClickBubblesWithTheChildsHandleAndReachesTheButton) {
  TFrameWindow button;
  button.Create(FRAME_CLASS_BUTTON, L"Start", WS_CHILD | WS_VISIBLE, top_.hwnd, reinterpret_cast<HMENU>(7));
  ASSERT_NE(button.hwnd, nullptr);
  EXPECT_NE(button.old_proc, nullptr);
  ShowWindow(top_.hwnd, SW_SHOW);
  pump();
  top_.watched = WM_LBUTTONDOWN;
  SendMessageW(button.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  EXPECT_EQ(top_.count(button.hwnd, WM_LBUTTONDOWN), 1);
  // The button's own procedure got the press too: the release clicks it.
  top_.watched = WM_COMMAND;
  SendMessageW(button.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  pump();
  ASSERT_EQ(top_.count(top_.hwnd, WM_COMMAND), 1);
  EXPECT_EQ(top_.seen.back().wparam, MAKEWPARAM(7, BN_CLICKED));
  EXPECT_EQ(reinterpret_cast<HWND>(top_.seen.back().lparam), button.hwnd);
}

TEST_F(FrameWindows, SecondCreateCarriesTheStyleAndBubbles) {
  top_.seen.clear();
  Recorder child;
  const DWORD style = WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX;
  child.Create(FRAME_CLASS_BUTTON, L"x", style, top_.hwnd, nullptr);
  ASSERT_EQ(child.count(child.hwnd, WM_CREATE), 1);
  EXPECT_EQ(child.seen[0].wparam, style);
  EXPECT_EQ(child.seen[0].lparam, 0);
  EXPECT_EQ(top_.count(child.hwnd, WM_CREATE), 1);
  // The default answer; the button's own procedure never sees it.
  EXPECT_EQ(SendMessageW(child.hwnd, WM_CREATE, style, 0), 1);
}

TEST_F(FrameWindows, NotifyAndDrawItemAreReflectedToTheControlOnce) {
  Recorder child;
  child.Create(FRAME_CLASS_STATIC, L"x", WS_CHILD | WS_VISIBLE, top_.hwnd, nullptr);
  for (UINT msg : {UINT(WM_NOTIFY), UINT(WM_DRAWITEM)}) {
    top_.seen.clear();
    child.seen.clear();
    top_.watched = child.watched = msg;
    NMHDR nm = {child.hwnd, 0, 0};
    DRAWITEMSTRUCT di = {};
    di.hwndItem = child.hwnd;
    const LPARAM lparam = msg == WM_NOTIFY ? reinterpret_cast<LPARAM>(&nm) : reinterpret_cast<LPARAM>(&di);
    SendMessageW(top_.hwnd, msg, 0, lparam);
    EXPECT_EQ(top_.count(top_.hwnd, msg), 1) << msg;
    EXPECT_EQ(child.count(top_.hwnd, msg), 1) << msg;
  }
  // A notification naming a window without object is not reflected.
  child.seen.clear();
  NMHDR stray = {top_.hwnd, 0, 0};
  SendMessageW(top_.hwnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&stray));
  EXPECT_TRUE(child.seen.empty());
}

TEST_F(FrameWindows, GetFontIsAnsweredFromTheObject) {
  TFrameWindow edit;
  edit.Create(FRAME_CLASS_EDIT, L"", WS_CHILD | WS_VISIBLE, top_.hwnd, nullptr);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(edit.hwnd, WM_GETFONT, 0, 0)), frame_font);
  // The control itself got the font during Create, before its object was
  // registered.
  EXPECT_EQ(reinterpret_cast<HFONT>(CallWindowProcW(edit.old_proc, edit.hwnd, WM_GETFONT, 0, 0)),
            frame_font);
  HFONT other = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  edit.font = other;  // not told to the control: the answer comes from the field
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(edit.hwnd, WM_GETFONT, 0, 0)), other);
  SendMessageW(edit.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(frame_font), 0);
  EXPECT_EQ(edit.font, frame_font);
  EXPECT_EQ(GetWindowLongW(edit.hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, WS_EX_CLIENTEDGE);
}

TEST_F(FrameWindows, ClosingASecondaryTopLevelWindowOnlyHidesIt) {
  TFrameWindow second;
  second.Create(nullptr, L"Second", WS_OVERLAPPEDWINDOW, nullptr, nullptr);
  ShowWindow(second.hwnd, SW_SHOW);
  EXPECT_EQ(SendMessageW(second.hwnd, WM_CLOSE, 0, 0), 1);
  EXPECT_TRUE(IsWindow(second.hwnd));
  EXPECT_FALSE(IsWindowVisible(second.hwnd));
  EXPECT_EQ(frame_find_window(second.hwnd), &second);
}

TEST_F(FrameWindows, ClosingTheMainWindowDestroysItAndPostsQuit) {
  SendMessageW(top_.hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(top_.hwnd, nullptr);
  MSG msg;
  bool quit = false;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
  EXPECT_TRUE(quit);
}

TEST_F(FrameWindows, ShutdownDestroysRootsAndEmptiesTheRegistry) {
  TFrameWindow panel, label, second;
  panel.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, top_.hwnd, nullptr);
  label.Create(FRAME_CLASS_STATIC, L"x", WS_CHILD | WS_VISIBLE, panel.hwnd, nullptr);
  second.Create(nullptr, L"Second", WS_OVERLAPPEDWINDOW, nullptr, nullptr);
  const HWND label_hwnd = label.hwnd;
  frame_shutdown();
  EXPECT_EQ(frame_windows, nullptr);
  EXPECT_EQ(top_.hwnd, nullptr);
  EXPECT_EQ(panel.hwnd, nullptr);
  EXPECT_EQ(label.hwnd, nullptr);
  EXPECT_EQ(second.hwnd, nullptr);
  EXPECT_FALSE(IsWindow(label_hwnd));
  frame_startup();  // for TearDown's stop
}

// Closes the "bug" box from another thread and keeps its text; gives up
// after a generous deadline.
struct BoxWatch {
  std::wstring text;
  bool seen = false;
};
DWORD WINAPI close_bug_box(void* arg) {
  BoxWatch* watch = static_cast<BoxWatch*>(arg);
  for (int i = 0; i < 600 && !watch->seen; ++i) {
    if (HWND box = FindWindowW(L"#32770", L"bug")) {
      wchar_t text[256] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 256);
      watch->text = text;
      watch->seen = true;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      break;
    }
    Sleep(100);
  }
  return 0;
}

TEST_F(FrameWindows, FailedCreationShowsTheBugBoxAndLeavesTheObjectUnregistered) {
  BoxWatch watch;
  HANDLE closer = CreateThread(nullptr, 0, close_bug_box, &watch, 0, nullptr);
  ASSERT_NE(closer, nullptr);
  {
    TFrameWindow w;
    w.Create(L"NoSuchWindowClass", L"x", WS_CHILD, top_.hwnd, nullptr);
    EXPECT_EQ(w.hwnd, nullptr);
    for (TFrameWindow* o = frame_windows; o; o = o->next) EXPECT_NE(o, &w);
    frame_creating = nullptr;  // it pointed at w, which ends here
  }
  WaitForSingleObject(closer, 70000);
  CloseHandle(closer);
  ASSERT_TRUE(watch.seen);
  EXPECT_EQ(watch.text,
            L"hi,\r\n there is a window creation failed !\r\n please check its style carefully.");
}

// FitToText by kind and button type, with the kind's cursor.
enum Kind { TOOLKIT, EDIT, STATIC, BUTTON, PROGRESS };
const wchar_t* kind_class(Kind k) {
  switch (k) {
    case EDIT: return FRAME_CLASS_EDIT;
    case STATIC: return FRAME_CLASS_STATIC;
    case BUTTON: return FRAME_CLASS_BUTTON;
    case PROGRESS: return FRAME_CLASS_PROGRESS;
    default: return nullptr;
  }
}
struct FitCase {
  Kind kind;
  DWORD type;  // low style bits
  int dx, dy;  // added to the text's extent; dx < 0: not resized
  int returned_dx;  // added to the width in the result; -1000: returns 0
  bool hand;
};
class FitToText : public FrameWindows, public testing::WithParamInterface<FitCase> {};
TEST_P(FitToText, SizesByKindAtCreationAndOnSetText) {
  const FitCase& c = GetParam();
  TFrameWindow w;
  w.Create(kind_class(c.kind), L"Start", WS_CHILD | WS_VISIBLE | c.type, top_.hwnd, nullptr);
  ASSERT_NE(w.hwnd, nullptr);
  const SIZE text = w.MeasureText(L"Start");
  ASSERT_GT(text.cx, 0);
  const SIZE size = window_size(w.hwnd);
  if (c.dx < 0) {
    EXPECT_EQ(size.cx, 100);
    EXPECT_EQ(size.cy, 100);
  } else {
    EXPECT_EQ(size.cx, text.cx + c.dx);
    EXPECT_EQ(size.cy, text.cy + c.dy);
  }
  const int result = w.FitToText(L"Start");
  EXPECT_EQ(result, c.returned_dx == -1000 ? 0 : text.cx + c.returned_dx);
  EXPECT_EQ(w.cursor != nullptr, c.hand);
  if (c.kind == STATIC || c.kind == BUTTON) {
    // Refitted to a new text, at its current position.
    w.Place(5, 6, 300, 300, 0);
    SetWindowTextW(w.hwnd, L"A much longer caption");
    const SIZE longer = w.MeasureText(L"A much longer caption");
    EXPECT_EQ(window_size(w.hwnd).cx, longer.cx + c.dx);
    RECT r;
    frame_rect_in_parent(w.hwnd, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 6);
  }
}
const FitCase kFitCases[] = {
    {TOOLKIT, 0, -1, -1, 2, false},
    {EDIT, 0, 8, 6, 8, false},
    {STATIC, 0, 2, 2, 2, false},
    {STATIC, SS_NOTIFY, 2, 2, 2, true},
    {BUTTON, BS_PUSHBUTTON, 40, 8, 40, true},
    {BUTTON, BS_DEFPUSHBUTTON, 0, 0, 0, false},
    {BUTTON, BS_CHECKBOX, 20, 2, 20, true},
    {BUTTON, BS_AUTOCHECKBOX, 20, 2, 20, true},
    {BUTTON, BS_RADIOBUTTON, 20, 2, 20, true},
    {BUTTON, BS_3STATE, 40, 8, 40, true},
    {BUTTON, BS_AUTO3STATE, 40, 8, 40, true},
    {BUTTON, BS_GROUPBOX, 0, 0, 0, false},
    {BUTTON, BS_AUTORADIOBUTTON, 20, 2, 20, true},
    {PROGRESS, 0, -1, -1, -1000, false},
};
INSTANTIATE_TEST_SUITE_P(Table, FitToText, testing::ValuesIn(kFitCases));

TEST_F(FrameWindows, EmptyTextLeavesAButtonFortyByEightAndTheSampleSetsTheLineHeight) {
  TFrameWindow button;
  button.Create(FRAME_CLASS_BUTTON, L"", WS_CHILD, top_.hwnd, nullptr);
  EXPECT_EQ(window_size(button.hwnd).cx, 40);
  EXPECT_EQ(window_size(button.hwnd).cy, 8);
  EXPECT_EQ(top_.TextLineHeight(nullptr), top_.MeasureText(FRAME_SAMPLE_TEXT).cy);
  EXPECT_GT(top_.TextLineHeight(nullptr), 0);
  EXPECT_EQ(wcslen(FRAME_SAMPLE_TEXT), 12u);
  const SIZE nothing = top_.MeasureText(L"");
  EXPECT_EQ(nothing.cx, 0);
  EXPECT_EQ(nothing.cy, 0);
}

TEST_F(FrameWindows, EditMarginsFollowTheMultilineStyle) {
  TFrameWindow single, multi;
  single.Create(FRAME_CLASS_EDIT, L"", WS_CHILD, top_.hwnd, nullptr);
  multi.Create(FRAME_CLASS_EDIT, L"", WS_CHILD | ES_MULTILINE, top_.hwnd, nullptr);
  EXPECT_EQ(SendMessageW(single.hwnd, EM_GETMARGINS, 0, 0), 0x00020002);
  EXPECT_EQ(SendMessageW(multi.hwnd, EM_GETMARGINS, 0, 0), 0x00080008);
}

// Place: flag 8 is taken out before SetWindowPos and SWP_NOZORDER added.
struct PlaceCase {
  UINT flags;
  bool moved, resized;
};
class Place : public FrameWindows, public testing::WithParamInterface<PlaceCase> {};
TEST_P(Place, PassesTheFlagsWithoutNoRedraw) {
  Recorder child;
  child.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, top_.hwnd, nullptr);
  child.Place(10, 20, 50, 60, SWP_NOREDRAW);
  child.pos_flags.clear();
  child.Place(30, 40, 70, 80, GetParam().flags);
  ASSERT_FALSE(child.pos_flags.empty());
  EXPECT_EQ(child.pos_flags[0] & SWP_NOREDRAW, 0u);
  EXPECT_EQ(child.pos_flags[0] & SWP_NOZORDER, static_cast<UINT>(SWP_NOZORDER));
  RECT r;
  frame_rect_in_parent(child.hwnd, &r);
  EXPECT_EQ(r.left, GetParam().moved ? 30 : 10);
  EXPECT_EQ(r.right - r.left, GetParam().resized ? 70 : 50);
}
const PlaceCase kPlaceCases[] = {
    {0, true, true}, {SWP_NOSIZE, true, false}, {SWP_NOSIZE | SWP_NOREDRAW, true, false},
    {SWP_NOREDRAW, true, true}, {SWP_NOMOVE, false, true},
};
INSTANTIATE_TEST_SUITE_P(Table, Place, testing::ValuesIn(kPlaceCases));

TEST_F(FrameWindows, PlaceInvalidatesUnlessFlagEight) {
  TFrameWindow child;
  child.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, top_.hwnd, nullptr);
  ShowWindow(top_.hwnd, SW_SHOW);
  UpdateWindow(top_.hwnd);
  ValidateRect(child.hwnd, nullptr);
  child.Place(0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
  EXPECT_FALSE(GetUpdateRect(child.hwnd, nullptr, FALSE));
  child.Place(0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(GetUpdateRect(child.hwnd, nullptr, FALSE));
}

TEST_F(FrameWindows, RectInParentIsClientRelativeForChildrenAndScreenForTopLevel) {
  TFrameWindow child;
  child.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, top_.hwnd, nullptr);
  child.Place(12, 34, 56, 78, 0);
  RECT r;
  frame_rect_in_parent(child.hwnd, &r);
  EXPECT_EQ(r.left, 12);
  EXPECT_EQ(r.top, 34);
  EXPECT_EQ(r.right, 68);
  EXPECT_EQ(r.bottom, 112);
  top_.Place(50, 60, 300, 200, 0);
  RECT screen, in_parent;
  GetWindowRect(top_.hwnd, &screen);
  frame_rect_in_parent(top_.hwnd, &in_parent);
  EXPECT_TRUE(EqualRect(&screen, &in_parent));
}

COLORREF brush_color(HBRUSH brush) {
  LOGBRUSH lb = {};
  GetObjectW(brush, sizeof lb, &lb);
  return lb.lbColor;
}

TEST_F(FrameWindows, ControlColoursCacheOneBrushAndEditsStayOpaque) {
  TFrameWindow label, edit;
  label.Create(FRAME_CLASS_STATIC, L"x", WS_CHILD | WS_VISIBLE, top_.hwnd, nullptr);
  edit.Create(FRAME_CLASS_EDIT, L"", WS_CHILD | WS_VISIBLE, top_.hwnd, nullptr);
  HDC hdc = GetDC(top_.hwnd);
  SetBkMode(hdc, OPAQUE);
  const LRESULT first = SendMessageW(top_.hwnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                                     reinterpret_cast<LPARAM>(label.hwnd));
  EXPECT_EQ(GetBkMode(hdc), TRANSPARENT);
  const LRESULT second = SendMessageW(top_.hwnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                                      reinterpret_cast<LPARAM>(label.hwnd));
  EXPECT_EQ(first, second);
  EXPECT_EQ(reinterpret_cast<HBRUSH>(first), label.brush);
  EXPECT_EQ(brush_color(label.brush), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetTextColor(hdc), GetSysColor(COLOR_WINDOWTEXT));
  // A new colour replaces the brush.
  top_.back_color = RGB(10, 200, 30);
  const LRESULT third = SendMessageW(top_.hwnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                                     reinterpret_cast<LPARAM>(label.hwnd));
  EXPECT_EQ(brush_color(reinterpret_cast<HBRUSH>(third)), RGB(10, 200, 30));
  EXPECT_EQ(GetBkColor(hdc), RGB(10, 200, 30));

  SetBkMode(hdc, OPAQUE);
  const LRESULT for_edit = SendMessageW(top_.hwnd, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(hdc),
                                        reinterpret_cast<LPARAM>(edit.hwnd));
  EXPECT_EQ(GetBkMode(hdc), OPAQUE);
  EXPECT_EQ(brush_color(reinterpret_cast<HBRUSH>(for_edit)), GetSysColor(COLOR_WINDOW));

  label.back_color = FRAME_COLOR_NONE;
  EXPECT_EQ(SendMessageW(top_.hwnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc),
                         reinterpret_cast<LPARAM>(label.hwnd)),
            reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH)));
  ReleaseDC(top_.hwnd, hdc);
}

TEST_F(FrameWindows, InheritedColoursFallBackToSystemColours) {
  // An unregistered window between: it is skipped, as are sentinel colours.
  HWND plain = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, top_.hwnd, nullptr,
                               frame_instance, nullptr);
  TFrameWindow panel, label;
  panel.Create(nullptr, nullptr, WS_CHILD, plain, nullptr);
  label.Create(FRAME_CLASS_STATIC, L"x", WS_CHILD, panel.hwnd, nullptr);
  top_.back_color = FRAME_COLOR_NONE;
  top_.text_color = FRAME_COLOR_INHERIT;
  EXPECT_EQ(label.ResolveBackColor(), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(label.ResolveTextColor(), GetSysColor(COLOR_WINDOWTEXT));
  top_.back_color = RGB(1, 2, 3);
  top_.text_color = RGB(4, 5, 6);
  EXPECT_EQ(label.ResolveBackColor(), RGB(1, 2, 3));
  EXPECT_EQ(label.ResolveTextColor(), RGB(4, 5, 6));
  panel.back_color = RGB(7, 8, 9);
  EXPECT_EQ(label.ResolveBackColor(), RGB(7, 8, 9));
  label.back_color = FRAME_COLOR_NONE;
  EXPECT_EQ(label.ResolveBackColor(), FRAME_COLOR_NONE);
}

TEST_F(FrameWindows, EraseBackgroundPaintsTheResolvedColourOrNothing) {
  TFrameWindow panel;
  panel.Create(nullptr, nullptr, WS_CHILD, top_.hwnd, nullptr);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
  HGDIOBJ old = SelectObject(mem, bitmap);
  PatBlt(mem, 0, 0, 8, 8, WHITENESS);
  top_.back_color = RGB(0, 255, 0);
  panel.back_color = FRAME_COLOR_NONE;
  EXPECT_EQ(SendMessageW(panel.hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(mem), 0), 1);
  EXPECT_EQ(GetPixel(mem, 3, 3), RGB(255, 255, 255));
  panel.back_color = FRAME_COLOR_INHERIT;
  EXPECT_EQ(SendMessageW(panel.hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(mem), 0), 1);
  EXPECT_EQ(GetPixel(mem, 3, 3), RGB(0, 255, 0));
  SelectObject(mem, old);
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

// The sizing clamp with minimums 200 x 100 on a 150 x 50 proposal at
// (100, 100)-(250, 150).
struct ClampCase {
  WPARAM edge;
  RECT expected;
};
class SizingClamp : public FrameWindows, public testing::WithParamInterface<ClampCase> {};
TEST_P(SizingClamp, MovesTheDraggedEdge) {
  top_.min_width = 200;
  top_.min_height = 100;
  RECT r = {100, 100, 250, 150};
  SendMessageW(top_.hwnd, WM_SIZING, GetParam().edge, reinterpret_cast<LPARAM>(&r));
  EXPECT_TRUE(EqualRect(&r, &GetParam().expected))
      << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}
const ClampCase kClampCases[] = {
    {WMSZ_LEFT, {50, 100, 250, 200}},     {WMSZ_RIGHT, {100, 100, 300, 200}},
    {WMSZ_TOP, {100, 50, 300, 150}},      {WMSZ_BOTTOM, {100, 100, 300, 200}},
    {WMSZ_TOPLEFT, {50, 50, 250, 150}},   {WMSZ_TOPRIGHT, {100, 50, 300, 150}},
    {WMSZ_BOTTOMLEFT, {50, 100, 250, 200}}, {WMSZ_BOTTOMRIGHT, {100, 100, 300, 200}},
};
INSTANTIATE_TEST_SUITE_P(Table, SizingClamp, testing::ValuesIn(kClampCases));

TEST_F(FrameWindows, SizingIsLeftAloneWithoutBothMinimums) {
  top_.min_width = 200;
  RECT r = {100, 100, 250, 150};
  SendMessageW(top_.hwnd, WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, 100);
}

TEST_F(FrameWindows, HoverPopupFollowsShowsAndHidesByItsRules) {
  TFrameWindow with_tip, without_tip;
  with_tip.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, top_.hwnd, nullptr);
  without_tip.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, top_.hwnd, nullptr);
  with_tip.Place(0, 0, 100, 50, 0);
  without_tip.Place(0, 60, 100, 50, 0);
  top_.Place(40, 50, 400, 300, 0);
  ShowWindow(top_.hwnd, SW_SHOW);
  pump();
  static const wchar_t kTip[] = L"Choose the target directory";
  with_tip.tip_text = kTip;

  // The first movement over a window without text makes the popup, hidden.
  SendMessageW(without_tip.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  ASSERT_NE(frame_tip.hwnd, nullptr);
  EXPECT_FALSE(IsWindowVisible(frame_tip.hwnd));
  EXPECT_EQ(GetParent(frame_tip.hwnd), nullptr);
  EXPECT_EQ(frame_tip.back_color, 0x00C8FFFFu);
  // The window manager keeps the topmost bit to itself (only SetWindowPos
  // changes it); the tool-window bit stays.
  EXPECT_EQ(GetWindowLongW(frame_tip.hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);

  SendMessageW(with_tip.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 12));
  ASSERT_TRUE(IsWindowVisible(frame_tip.hwnd));
  POINT at = {10, 12};
  ClientToScreen(with_tip.hwnd, &at);
  const SIZE text = frame_tip.MeasureText(kTip);
  RECT r;
  GetWindowRect(frame_tip.hwnd, &r);
  EXPECT_EQ(r.left, at.x + 4);
  EXPECT_EQ(r.top, at.y + 22);
  EXPECT_EQ(r.right - r.left, text.cx + 8);
  EXPECT_EQ(r.bottom - r.top, text.cy + 8);
  EXPECT_EQ(frame_tip.owner, with_tip.hwnd);

  // The same text again only moves it.
  SendMessageW(with_tip.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 12));
  GetWindowRect(frame_tip.hwnd, &r);
  EXPECT_EQ(r.left, at.x + 10 + 4);
  EXPECT_EQ(r.right - r.left, text.cx + 8);

  // A button pressed on the owner leaves it shown.
  SendMessageW(with_tip.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 12));
  EXPECT_TRUE(IsWindowVisible(frame_tip.hwnd));
  // Moving with a button held hides it.
  SendMessageW(with_tip.hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(21, 12));
  EXPECT_FALSE(IsWindowVisible(frame_tip.hwnd));
  EXPECT_EQ(frame_tip.owner, nullptr);

  // Shown again, then a move over a window without text hides it.
  SendMessageW(with_tip.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 12));
  EXPECT_TRUE(IsWindowVisible(frame_tip.hwnd));
  SendMessageW(without_tip.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  EXPECT_FALSE(IsWindowVisible(frame_tip.hwnd));
  EXPECT_EQ(frame_show_tip(0, 0, nullptr, nullptr), frame_tip.hwnd);
}

}  // namespace
