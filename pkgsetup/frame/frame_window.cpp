#include "frame_window.h"

#include <commctrl.h>

#include "frame_controls.h"

wchar_t frame_class_name[512];
TFrameWindow* frame_windows = nullptr;
TFrameWindow* frame_creating = nullptr;
HWND frame_main_window = nullptr;
HFONT frame_font = nullptr;
HINSTANCE frame_instance = nullptr;

static const wchar_t FRAME_CLASS_BASE[] = L"__TFRAME_WINDOW_CLASS__";

TFrameWindow* frame_registered_ancestor(HWND hwnd) {
  for (HWND up = GetParent(hwnd); up; up = GetParent(up)) {
    if (TFrameWindow* object = frame_find_window(up)) return object;
  }
  return nullptr;
}

static void unregister(TFrameWindow* object) {
  for (TFrameWindow** link = &frame_windows; *link; link = &(*link)->next) {
    if (*link == object) {
      *link = object->next;
      break;
    }
  }
  object->next = nullptr;
}

static LRESULT previous_proc(TFrameWindow* object, HWND hwnd, UINT msg, WPARAM wparam,
                             LPARAM lparam) {
  if (object && object->old_proc) return CallWindowProcW(object->old_proc, hwnd, msg, wparam, lparam);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The control a WM_NOTIFY or WM_DRAWITEM names in its long parameter.
static HWND notifying_child(UINT msg, LPARAM lparam) {
  if (!lparam) return nullptr;
  if (msg == WM_NOTIFY) return reinterpret_cast<NMHDR*>(lparam)->hwndFrom;
  return reinterpret_cast<DRAWITEMSTRUCT*>(lparam)->hwndItem;
}

TFrameWindow::TFrameWindow()
    : next(nullptr),
      old_proc(nullptr),
      brush_color(0),
      brush(nullptr),
      class_name(nullptr),
      hwnd(nullptr),
      back_color(0),
      text_color(0),
      font(nullptr),
      cursor(nullptr),
      tip_text(nullptr),
      min_width(0),
      min_height(0) {}

TFrameWindow::~TFrameWindow() {
  // WM_NCDESTROY unregisters the object through WindowProc.
  if (hwnd) DestroyWindow(hwnd);
  if (brush) DeleteObject(brush);
}

int TFrameWindow::PreTranslateMessage(MSG* msg) {
  TFrameWindow* ancestor = frame_registered_ancestor(hwnd);
  return ancestor ? ancestor->PreTranslateMessage(msg) : 0;
}

void TFrameWindow::Create(const wchar_t* class_name_, const wchar_t* text, DWORD style,
                          HWND parent, HMENU id) {
  const DWORD ex_style = class_name_ == FRAME_CLASS_EDIT ? WS_EX_CLIENTEDGE : 0;
  class_name = class_name_;
  frame_creating = this;
  old_proc = nullptr;
  // The low style byte belongs to the control classes (BS_*, SS_*, ES_*);
  // it means nothing to the toolkit class.
  const DWORD window_style = class_name ? style : style & ~0xFFu;
  hwnd = CreateWindowExW(ex_style, class_name ? class_name : frame_class_name, text, window_style, 0,
                         0, 100, 100, parent, id, frame_instance, nullptr);
  if (!hwnd) {
    MessageBoxW(nullptr,
                L"hi,\r\n there is a window creation failed !\r\n please check its style carefully.",
                L"bug", MB_OK);
    return;
  }
  if (class_name) {
    old_proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(frame_window_proc));
  }
  if (!frame_main_window && !parent) frame_main_window = hwnd;
  font = frame_font;
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(frame_font), 0);
  frame_apply_kind_defaults(this, style);
  FitToText(nullptr);
  next = frame_windows;
  frame_windows = this;
  frame_creating = nullptr;
  // The system's WM_CREATE reached no object (not registered then); this one
  // reaches the object and its registered ancestors, without a creation
  // structure.
  SendMessageW(hwnd, WM_CREATE, style, 0);
}

LRESULT TFrameWindow::WindowProc(HWND msg_hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A notification reflected to this control's object that it did not
  // handle ends here, once, at the parent's own procedure.
  if ((msg == WM_NOTIFY || msg == WM_DRAWITEM) && hwnd && notifying_child(msg, lparam) == hwnd &&
      msg_hwnd == GetParent(hwnd)) {
    if (TFrameWindow* parent = frame_find_window(msg_hwnd)) {
      return previous_proc(parent, msg_hwnd, msg, wparam, lparam);
    }
  }
  if (msg_hwnd == hwnd) {
    switch (msg) {
      case WM_NCDESTROY: {
        unregister(this);
        hwnd = nullptr;
        return previous_proc(this, msg_hwnd, msg, wparam, lparam);
      }
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MOUSEMOVE:
        frame_hover_message(this, msg, wparam, lparam);
        break;
      case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font);
      case WM_SETFONT:
        font = reinterpret_cast<HFONT>(wparam);
        break;
      case WM_SETTEXT:
        if (class_name == FRAME_CLASS_STATIC || class_name == FRAME_CLASS_BUTTON) {
          FitToText(reinterpret_cast<const wchar_t*>(lparam));
        }
        break;
    }
  }
  // Bubbling starts from this object's window, so hwnd stays the message's
  // own window all the way up.
  if (TFrameWindow* ancestor = frame_registered_ancestor(hwnd)) {
    return ancestor->WindowProc(msg_hwnd, msg, wparam, lparam);
  }
  return frame_default_proc(msg_hwnd, msg, wparam, lparam);
}

void frame_startup() {
  frame_windows = nullptr;
  frame_creating = nullptr;
  frame_main_window = nullptr;
  // The constant's address and the instance make the name unique per module
  // and per loaded copy.
  wsprintfW(frame_class_name, L"%s%x%x", FRAME_CLASS_BASE,
            static_cast<unsigned>(reinterpret_cast<UINT_PTR>(FRAME_CLASS_BASE)),
            static_cast<unsigned>(reinterpret_cast<UINT_PTR>(frame_instance)));
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = frame_window_proc;
  wc.hInstance = frame_instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.lpszClassName = frame_class_name;
  RegisterClassExW(&wc);
  InitCommonControls();
  LOGFONTW lf = {};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpyW(lf.lfFaceName, L"Tahoma");
  frame_font = CreateFontIndirectW(&lf);
}

void frame_shutdown() {
  // Only roots are destroyed directly: each destruction unregisters a whole
  // subtree, so the scan starts again at the head every time.
  while (frame_windows) {
    TFrameWindow* root = frame_windows;
    while (root && frame_registered_ancestor(root->hwnd)) root = root->next;
    if (!root) break;  // cannot happen: the oldest registered ancestor is a root
    HWND window = root->hwnd;
    DestroyWindow(window);
    // A window that will not go (another thread's) must not hang the stop.
    if (frame_find_window(window) == root) unregister(root);
  }
  DeleteObject(frame_font);
  frame_font = nullptr;
  UnregisterClassW(frame_class_name, frame_instance);
}

TFrameWindow* frame_find_window(HWND hwnd) {
  if (!hwnd) return nullptr;
  for (TFrameWindow* object = frame_windows; object; object = object->next) {
    if (object->hwnd == hwnd) return object;
  }
  return nullptr;
}

LRESULT CALLBACK frame_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (TFrameWindow* object = frame_find_window(hwnd)) {
    return object->WindowProc(hwnd, msg, wparam, lparam);
  }
  // A standard control between its subclassing and its registration (the
  // WM_SETFONT of Create, for one).
  if (frame_creating && frame_creating->old_proc) {
    return CallWindowProcW(frame_creating->old_proc, hwnd, msg, wparam, lparam);
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

LRESULT frame_default_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      // The toolkit's second WM_CREATE has no creation structure: it must
      // never reach a control's previous procedure.
      return 1;
    case WM_DESTROY:
      if (hwnd == frame_main_window) PostQuitMessage(0);
      break;
    case WM_CLOSE:
      if (hwnd != frame_main_window) {
        ShowWindow(hwnd, SW_HIDE);
        return 1;
      }
      break;
    case WM_NOTIFY:
    case WM_DRAWITEM: {
      HWND child = notifying_child(msg, lparam);
      TFrameWindow* object = frame_find_window(child);
      if (object && GetParent(child) == hwnd) return object->WindowProc(hwnd, msg, wparam, lparam);
      break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      TFrameWindow* control = frame_find_window(reinterpret_cast<HWND>(lparam));
      if (control && control->old_proc) {
        return reinterpret_cast<LRESULT>(frame_control_color(control, reinterpret_cast<HDC>(wparam)));
      }
      break;
    }
  }
  TFrameWindow* object = frame_find_window(hwnd);
  if (!object) return DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_ERASEBKGND:
      if (!object->old_proc) return frame_erase_background(object, reinterpret_cast<HDC>(wparam));
      break;
    case WM_SETCURSOR:
      if (object->cursor) {
        SetCursor(object->cursor);
        return 1;
      }
      break;
    case WM_SIZING:
      if (object->min_width && object->min_height) {
        frame_clamp_sizing(object, wparam, reinterpret_cast<RECT*>(lparam));
      }
      break;
  }
  return previous_proc(object, hwnd, msg, wparam, lparam);
}
