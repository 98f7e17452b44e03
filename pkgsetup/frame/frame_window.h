// Window objects over the Win32 window manager: one registry of live
// objects, one shared window procedure, and bubbling of every message an
// object does not consume to the nearest registered ancestor.
//
// Everything here runs on the one thread that runs the message loop; the
// registry and the toolkit-wide values are plain variables without locks.
#pragma once

#include <windows.h>

class TFrameWindow;

// The registered class name of the toolkit's own windows, built by
// frame_startup; it differs per module and per loaded copy.
extern wchar_t frame_class_name[512];
// Head of the registry; new objects go in front (newest first). O(N) per
// lookup, fine for the dozen windows the program has.
extern TFrameWindow* frame_windows;
// The object whose Create is running; null otherwise.
extern TFrameWindow* frame_creating;
// The first window created without a parent after frame_startup; its
// destruction posts the quit message.
extern HWND frame_main_window;
// The shared font every window gets.
extern HFONT frame_font;
// The module's instance handle, stored by the program entry.
extern HINSTANCE frame_instance;

class TFrameWindow {
 public:
  TFrameWindow();
  // Destroys the window when there is one, then the cached brush.
  virtual ~TFrameWindow();
  // The nearest registered ancestor's answer, or 0 with none. Nonzero means
  // the message loop neither translates nor dispatches the message.
  virtual int PreTranslateMessage(MSG* msg);
  // The toolkit's default handling; derived classes pass what they do not
  // handle to this base version. `hwnd` is the message's own window, which is
  // a registered descendant's when the message bubbled up.
  virtual LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  // Creates, subclasses and registers the window; a null class_name means the
  // toolkit class, otherwise one of the FRAME_CLASS_* constants (or any class
  // text, without the kind's treatment). On failure shows the "bug" box and
  // leaves hwnd null.
  virtual void Create(const wchar_t* class_name, const wchar_t* text, DWORD style, HWND parent,
                      HMENU id);

  // The extent of `text` as one line in the window's font; 0 x 0 for a null
  // or empty text.
  SIZE MeasureText(const wchar_t* text);
  // The height of `text`, or of FRAME_SAMPLE_TEXT when text is null.
  int TextLineHeight(const wchar_t* text = nullptr);
  // Sizes the window to `text` (its own text when null) by kind; returns the
  // new width, the text width + 2 without resizing for the toolkit class, or
  // 0 for kinds that are not sized.
  int FitToText(const wchar_t* text = nullptr);
  // SetWindowPos with SWP_NOZORDER added; flag 8 (SWP_NOREDRAW) is taken out
  // and means "no extra invalidation". Returns InvalidateRect's result, or
  // with flag 8 SetWindowPos's.
  int Place(int x, int y, int cx, int cy, UINT flags);
  // back_color, or with FRAME_COLOR_INHERIT the nearest registered ancestor's
  // definite colour, else COLOR_WINDOW. May return FRAME_COLOR_NONE.
  COLORREF ResolveBackColor();
  // text_color resolved the same way, else COLOR_WINDOWTEXT.
  COLORREF ResolveTextColor();
  // Adds WS_EX_TOOLWINDOW and WS_EX_TOPMOST; false when both were there.
  bool MakeToolTopmost();

  TFrameWindow* next;        // registry link
  WNDPROC old_proc;          // a subclassed control's previous procedure; null for the toolkit class
  COLORREF brush_color;      // colour of `brush`
  HBRUSH brush;              // the control-colour answer, cached; null until needed
  const wchar_t* class_name; // the constant given to Create; null = toolkit class
  HWND hwnd;                 // null before Create succeeds and after WM_NCDESTROY
  COLORREF back_color;       // colour or FRAME_COLOR_NONE / FRAME_COLOR_INHERIT
  COLORREF text_color;       // colour or FRAME_COLOR_INHERIT
  HFONT font;                // answer to WM_GETFONT
  HCURSOR cursor;            // set while the mouse is over the window; null = class cursor
  const wchar_t* tip_text;   // hover text (not owned); null = none
  int min_width;             // kept while the user sizes the window; 0 = none
  int min_height;            // kept while the user sizes the window; 0 = none
};

// Starts the toolkit: empties the registry, registers the toolkit class,
// initialises the common controls and makes the shared font.
void frame_startup();
// Stops the toolkit: destroys root windows until the registry is empty
// (descendants unregister through their own WM_NCDESTROY), deletes the font
// and unregisters the class.
void frame_shutdown();
// The registered object of `hwnd`; null for a null handle or no match.
TFrameWindow* frame_find_window(HWND hwnd);
// The nearest registered ancestor of hwnd (not hwnd itself), or null.
TFrameWindow* frame_registered_ancestor(HWND hwnd);
// The shared window procedure of the toolkit class and of every subclassed
// control.
LRESULT CALLBACK frame_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Default processing once no registered ancestor is left; ends at the
// control's previous procedure or DefWindowProcW.
LRESULT frame_default_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
