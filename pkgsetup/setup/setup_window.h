// The setup program's own object: at once the application and the main
// window. It checks the package, shows a small fixed window (optional
// picture, label, target directory with a browse button, a progress bar on
// that row, Start) filled from "[locale]", or with a directory on the
// command line stays hidden and installs by itself, and runs the
// installation sequence.
#pragma once

#include <windows.h>

#include <cstdint>

#include "frame_app.h"
#include "frame_window.h"
#include "setup_script.h"

// The one timer of the setup window: a Start by itself (2000 ms unattended,
// 500 ms when "[locale]" asks for an automatic start).
constexpr UINT_PTR SETUP_TIMER_ID = 100;
// Icon group resource of the executable.
constexpr int SETUP_ICON_ID = 100;

// Exit code when the executable carries no package: nothing to install.
constexpr int EXIT_NO_PACKAGE = 2;
// Exit code for a corrupted package, after its message box.
constexpr int EXIT_CORRUPTED = 1;

class SetupWindow : public TFrameWindow, public TFrameApp {
 public:
  SetupWindow();
  ~SetupWindow() override;

  // Builds and fills the window; 0 to run the message loop, EXIT_NO_PACKAGE
  // or EXIT_CORRUPTED to end at once.
  int OnInit() override;
  // Releases the picture and the script; the exit code 0.
  int OnExit() override;
  // Picture painting, browse, Start, the timer and extraction progress.
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

  // The installation sequence, from a Start click or any timer tick. Once
  // started, a further call only asks the program to end.
  void start_installation();
  // The entry sections, in the target directory (the current directory).
  void register_section();
  void shortcuts_section();
  void run_section();

  TFrameWindow picture;        // toolkit-class child that paints picture_bitmap
  TFrameWindow label;          // text above the field, later the status line
  TFrameWindow dir_edit;       // the target directory
  TFrameWindow browse_button;  // "..."
  TFrameWindow progress;       // hidden until the installation starts
  TFrameWindow start_button;   // "Start", then the "[locale]" caption
  HICON icon;                  // the window's small icon
  HBITMAP picture_bitmap;      // the picture, or null
  int picture_width;           // 0 without a picture
  int picture_height;
  SETUP_SCRIPT script;         // the expanded script and its locale_suffix
  int started;                 // 1 once the installation has begun
  int64_t tree_offset;         // file offset of the package's tree block
  wchar_t cancel_text[120];    // "[locale]" line 5
  wchar_t status_prefix[120];  // "[locale]" line 6: the status line is prefix, space, name
  wchar_t picture_path[120];   // "[locale]" line 7; empty without a picture
  wchar_t target_dir[512];     // where the package is installed

 private:
  void load_picture(const char *package_path);
  void lay_out();
  void paint_picture();
  void on_progress(WPARAM kind, LPARAM value);
  int read_target_dir();
};
