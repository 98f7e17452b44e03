#include "frame_controls.h"

const wchar_t FRAME_CLASS_STATIC[] = L"STATIC";
const wchar_t FRAME_CLASS_BUTTON[] = L"BUTTON";
const wchar_t FRAME_CLASS_EDIT[] = L"EDIT";
const wchar_t FRAME_CLASS_COMBOBOX[] = L"COMBOBOX";
const wchar_t FRAME_CLASS_PROGRESS[] = L"msctls_progress32";
const wchar_t FRAME_CLASS_TREEVIEW[] = L"SysTreeView32";
const wchar_t FRAME_CLASS_LISTVIEW[] = L"SysListView32";

// "abcdefgh" and four common ideographs (one, person, big, middle).
const wchar_t FRAME_SAMPLE_TEXT[] = L"abcdefgh\x4E00\x4EBA\x5927\x4E2D";

TFrameTip frame_tip;

static const COLORREF TIP_BACK_COLOR = 0x00C8FFFF;  // light yellow
static const COLORREF LINK_TEXT_COLOR = 0x00FF0000; // blue
static const int TIP_OFFSET_X = 4;
static const int TIP_OFFSET_Y = 22;
static const int TIP_PADDING = 8;
static const LPCWSTR HAND_CURSOR = MAKEINTRESOURCEW(32649);  // IDC_HAND

static int button_type(DWORD style) { return static_cast<int>(style & 0xF); }

// The hand cursor marks the button types that act on a click.
static bool button_takes_hand(int type) {
  return type == BS_PUSHBUTTON || type == BS_CHECKBOX || type == BS_AUTOCHECKBOX ||
         type == BS_RADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE ||
         type == BS_AUTORADIOBUTTON;
}

static bool has_window_background(const wchar_t* kind) {
  return kind == FRAME_CLASS_EDIT || kind == FRAME_CLASS_COMBOBOX || kind == FRAME_CLASS_PROGRESS ||
         kind == FRAME_CLASS_TREEVIEW || kind == FRAME_CLASS_LISTVIEW;
}

void frame_apply_kind_defaults(TFrameWindow* window, DWORD style) {
  const wchar_t* kind = window->class_name;
  if (kind == FRAME_CLASS_EDIT) {
    const LPARAM margins = (style & ES_MULTILINE) ? 0x00080008 : 0x00020002;
    SendMessageW(window->hwnd, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, margins);
  }
  if (style & WS_CHILD) {
    window->back_color = FRAME_COLOR_INHERIT;
    window->text_color = FRAME_COLOR_INHERIT;
  } else {
    window->back_color = GetSysColor(COLOR_BTNFACE);
    window->text_color = GetSysColor(COLOR_WINDOWTEXT);
  }
  if (has_window_background(kind)) window->back_color = GetSysColor(COLOR_WINDOW);
  if (kind == FRAME_CLASS_STATIC && (style & SS_NOTIFY)) {
    window->cursor = LoadCursorW(nullptr, HAND_CURSOR);
    window->text_color = LINK_TEXT_COLOR;
  }
  if (kind == FRAME_CLASS_BUTTON && button_takes_hand(button_type(style))) {
    window->cursor = LoadCursorW(nullptr, HAND_CURSOR);
  }
}

// The nearest registered ancestor's definite colour in the field `which`.
static COLORREF resolve_color(TFrameWindow* window, COLORREF TFrameWindow::*which, int fallback) {
  const COLORREF own = window->*which;
  if (own != FRAME_COLOR_INHERIT) return own;
  for (TFrameWindow* ancestor = frame_registered_ancestor(window->hwnd); ancestor;
       ancestor = frame_registered_ancestor(ancestor->hwnd)) {
    const COLORREF color = ancestor->*which;
    if (color != FRAME_COLOR_INHERIT && color != FRAME_COLOR_NONE) return color;
  }
  return GetSysColor(fallback);
}

COLORREF TFrameWindow::ResolveBackColor() {
  return resolve_color(this, &TFrameWindow::back_color, COLOR_WINDOW);
}

COLORREF TFrameWindow::ResolveTextColor() {
  return resolve_color(this, &TFrameWindow::text_color, COLOR_WINDOWTEXT);
}

HBRUSH frame_control_color(TFrameWindow* control, HDC hdc) {
  // Edit fields keep an opaque text background.
  if (control->class_name != FRAME_CLASS_EDIT) SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, control->ResolveTextColor());
  if (control->back_color == FRAME_COLOR_NONE) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  const COLORREF back = control->ResolveBackColor();
  SetBkColor(hdc, back);
  if (control->brush && control->brush_color == back) return control->brush;
  // One brush per object, replaced only when the resolved colour changes.
  control->brush_color = back;
  if (control->brush) DeleteObject(control->brush);
  control->brush = CreateSolidBrush(back);
  return control->brush;
}

LRESULT frame_erase_background(TFrameWindow* window, HDC hdc) {
  if (window->back_color == FRAME_COLOR_NONE) return 1;
  HBRUSH brush = CreateSolidBrush(window->ResolveBackColor());
  HGDIOBJ previous = SelectObject(hdc, brush);
  RECT clip;
  GetClipBox(hdc, &clip);
  PatBlt(hdc, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, PATCOPY);
  SelectObject(hdc, previous);
  DeleteObject(brush);
  return 1;
}

void frame_clamp_sizing(TFrameWindow* window, WPARAM edge, RECT* rect) {
  if (!rect) return;
  if (rect->right - rect->left < window->min_width) {
    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) {
      rect->left = rect->right - window->min_width;
    } else {
      rect->right = rect->left + window->min_width;
    }
  }
  if (rect->bottom - rect->top < window->min_height) {
    if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) {
      rect->top = rect->bottom - window->min_height;
    } else {
      rect->bottom = rect->top + window->min_height;
    }
  }
}

SIZE TFrameWindow::MeasureText(const wchar_t* text) {
  SIZE size = {0, 0};
  if (!text || !text[0]) return size;
  HDC hdc = GetDC(hwnd);
  HGDIOBJ previous = SelectObject(hdc, font);
  GetTextExtentPoint32W(hdc, text, lstrlenW(text), &size);
  SelectObject(hdc, previous);
  ReleaseDC(hwnd, hdc);
  return size;
}

int TFrameWindow::TextLineHeight(const wchar_t* text) {
  return MeasureText(text ? text : FRAME_SAMPLE_TEXT).cy;
}

// The extent of the window's own text.
static SIZE measure_own_text(TFrameWindow* window) {
  SIZE size = {0, 0};
  const int length = GetWindowTextLengthW(window->hwnd);
  if (length <= 0) return size;
  const int capacity = length + 8;
  wchar_t* buffer = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(wchar_t)));
  if (!buffer) return size;
  buffer[0] = 0;
  GetWindowTextW(window->hwnd, buffer, capacity);
  size = window->MeasureText(buffer);
  HeapFree(GetProcessHeap(), 0, buffer);
  return size;
}

int TFrameWindow::FitToText(const wchar_t* text) {
  const SIZE size = text ? MeasureText(text) : measure_own_text(this);
  int width = 0;
  int height = 0;
  if (!class_name) return size.cx + 2;
  if (class_name == FRAME_CLASS_EDIT) {
    width = size.cx + 8;
    height = size.cy + 6;
  } else if (class_name == FRAME_CLASS_STATIC) {
    width = size.cx + 2;
    height = size.cy + 2;
  } else if (class_name == FRAME_CLASS_BUTTON) {
    const int type = button_type(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)));
    if (type == BS_PUSHBUTTON || type == BS_3STATE || type == BS_AUTO3STATE) {
      width = size.cx + 40;
      height = size.cy + 8;
    } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
               type == BS_AUTORADIOBUTTON) {
      width = size.cx + 20;
      height = size.cy + 2;
    } else {
      width = size.cx;
      height = size.cy;
    }
  } else {
    return 0;
  }
  Place(0, 0, width, height, SWP_NOMOVE);
  return width;
}

int TFrameWindow::Place(int x, int y, int cx, int cy, UINT flags) {
  const BOOL placed = SetWindowPos(hwnd, nullptr, x, y, cx, cy, (flags | SWP_NOZORDER) & ~SWP_NOREDRAW);
  if (flags & SWP_NOREDRAW) return placed;
  return InvalidateRect(hwnd, nullptr, TRUE);
}

void frame_rect_in_parent(HWND hwnd, RECT* rect) {
  GetWindowRect(hwnd, rect);
  HWND parent = GetParent(hwnd);
  if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) || !parent) return;
  POINT top_left = {rect->left, rect->top};
  ScreenToClient(parent, &top_left);
  rect->right = top_left.x + (rect->right - rect->left);
  rect->bottom = top_left.y + (rect->bottom - rect->top);
  rect->left = top_left.x;
  rect->top = top_left.y;
}

bool TFrameWindow::MakeToolTopmost() {
  const LONG ex_style = GetWindowLongW(hwnd, GWL_EXSTYLE);
  const LONG wanted = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  if ((ex_style & wanted) == wanted) return false;
  SetWindowLongW(hwnd, GWL_EXSTYLE, ex_style | wanted);
  Place(0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return true;
}

void frame_hover_message(TFrameWindow* window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_MOUSEMOVE) {
    // A button pressed on the owning window leaves its popup as it is.
    frame_show_tip(0, 0, nullptr, window->hwnd);
    return;
  }
  if (!window->tip_text) {
    frame_show_tip(0, 0, nullptr, window->hwnd);
  } else if (wparam == 0) {
    POINT at = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    ClientToScreen(window->hwnd, &at);
    frame_show_tip(at.x + TIP_OFFSET_X, at.y + TIP_OFFSET_Y, window->tip_text, window->hwnd);
  } else {
    // Dragging (or a modifier held) hides the popup whoever owns it.
    frame_show_tip(0, 0, nullptr, nullptr);
  }
}

TFrameTip::TFrameTip() : owner(nullptr), shown_text(nullptr), text_width(0), text_height(0) {}

HWND frame_show_tip(int x, int y, const wchar_t* text, HWND owner) {
  TFrameTip& tip = frame_tip;
  if (!tip.hwnd) tip.Create(nullptr, nullptr, WS_POPUP, nullptr, nullptr);
  if (!tip.hwnd) return nullptr;
  if (text && text[0]) {
    if (text == tip.shown_text) {
      tip.Place(x, y, 0, 0, SWP_NOSIZE | SWP_NOREDRAW);
    } else {
      tip.owner = owner;
      tip.shown_text = text;
      const SIZE size = tip.MeasureText(text);
      tip.text_width = size.cx + TIP_PADDING;
      tip.text_height = size.cy + TIP_PADDING;
      tip.Place(x, y, tip.text_width, tip.text_height, 0);
    }
    if (!(GetWindowLongW(tip.hwnd, GWL_STYLE) & WS_VISIBLE)) ShowWindow(tip.hwnd, SW_SHOW);
    SetWindowPos(tip.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(tip.hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return tip.hwnd;
  }
  if (owner == tip.owner) return tip.hwnd;
  tip.owner = nullptr;
  tip.shown_text = nullptr;
  if (GetWindowLongW(tip.hwnd, GWL_STYLE) & WS_VISIBLE) ShowWindow(tip.hwnd, SW_HIDE);
  return tip.hwnd;
}

LRESULT TFrameTip::WindowProc(HWND msg_hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg_hwnd == hwnd && msg == WM_CREATE) {
    back_color = TIP_BACK_COLOR;
    text_color = GetSysColor(COLOR_WINDOWTEXT);
    owner = nullptr;
    shown_text = nullptr;
    MakeToolTopmost();
  } else if (msg_hwnd == hwnd && msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    SetBkMode(hdc, TRANSPARENT);
    RECT client;
    GetClientRect(hwnd, &client);
    FrameRect(hdc, &client, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
    if (shown_text && shown_text[0]) {
      SetTextColor(hdc, text_color);
      HGDIOBJ previous =
          SelectObject(hdc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
      RECT text_rect = {4, 4, text_width + 4, text_height + 4};
      DrawTextW(hdc, shown_text, -1, &text_rect, 0);
      SelectObject(hdc, previous);
    }
    EndPaint(hwnd, &ps);
    return 1;
  }
  return TFrameWindow::WindowProc(msg_hwnd, msg, wparam, lparam);
}
