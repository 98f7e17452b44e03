// Control kinds, colours, text measurement, placement and the hover-text
// popup of the window toolkit. The TFrameWindow operations of this module
// (MeasureText, TextLineHeight, FitToText, Place, ResolveBackColor,
// ResolveTextColor, MakeToolTopmost) are declared with the class in
// frame_window.h.
#pragma once

#include <windows.h>

#include "frame_window.h"

// Control kinds. A kind is known by the identity of the constant passed to
// Create (the pointer), never by its text: another "EDIT" text gets a plain
// subclassed control.
extern const wchar_t FRAME_CLASS_STATIC[];    // "STATIC"
extern const wchar_t FRAME_CLASS_BUTTON[];    // "BUTTON"
extern const wchar_t FRAME_CLASS_EDIT[];      // "EDIT"
extern const wchar_t FRAME_CLASS_COMBOBOX[];  // "COMBOBOX"
extern const wchar_t FRAME_CLASS_PROGRESS[];  // "msctls_progress32"
extern const wchar_t FRAME_CLASS_TREEVIEW[];  // "SysTreeView32"
extern const wchar_t FRAME_CLASS_LISTVIEW[];  // "SysListView32"

// Colour sentinels for back_color and text_color.
// No background: nothing painted, the null brush answered (backgrounds only).
const COLORREF FRAME_COLOR_NONE = 0xFFFFFFFF;
// The nearest registered ancestor's definite colour, else a system colour.
const COLORREF FRAME_COLOR_INHERIT = 0xFFFFFFFE;

// Eight Latin letters and four CJK ideographs: the line height measured on it
// covers both scripts.
extern const wchar_t FRAME_SAMPLE_TEXT[];

// The hover-text popup: a small custom-painted tool window that follows the
// mouse over windows with a tip_text.
class TFrameTip : public TFrameWindow {
 public:
  TFrameTip();
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

  HWND owner;                // window that asked for the current text
  const wchar_t* shown_text; // text shown (not owned), compared by pointer
  int text_width;            // width of shown_text + 8
  int text_height;           // height of shown_text + 8
};

// The one popup; its window is created on first use, without parent.
extern TFrameTip frame_tip;

// Shows the popup at (x, y) with `text` for `owner`; a null or empty text
// hides it unless `owner` is the popup's current owner. Returns the popup's
// window.
HWND frame_show_tip(int x, int y, const wchar_t* text, HWND owner);

// The window's rectangle in its parent's client coordinates; screen
// coordinates for a window without WS_CHILD or without parent.
void frame_rect_in_parent(HWND hwnd, RECT* rect);

// Steps of the window registry's dispatch, specified here.

// Kind defaults applied by Create after the font: edit margins, colours,
// cursor.
void frame_apply_kind_defaults(TFrameWindow* window, DWORD style);
// The hover-text handling of WM_LBUTTONDOWN, WM_RBUTTONDOWN and WM_MOUSEMOVE
// for the object's own window.
void frame_hover_message(TFrameWindow* window, UINT msg, WPARAM wparam, LPARAM lparam);
// The brush answered to WM_CTLCOLOREDIT / WM_CTLCOLORSTATIC for `control`,
// after setting the device context's colours.
HBRUSH frame_control_color(TFrameWindow* control, HDC hdc);
// Background painting of a toolkit-class window; always 1.
LRESULT frame_erase_background(TFrameWindow* window, HDC hdc);
// Keeps the proposed rectangle at least min_width x min_height, moving the
// dragged edge.
void frame_clamp_sizing(TFrameWindow* window, WPARAM edge, RECT* rect);
