// A program that is only an application object: its entry is the toolkit's
// wWinMain. The exit code tells what the entry handed over: 0x100, plus 1 for
// the expected command-line tail, 2 for the expected show command, 4 for
// this module's instance handle.
#include "frame_app.h"
#include "frame_window.h"

namespace {

class EntryApp : public TFrameApp {
 public:
  EntryApp() { single_instance = 0; }
  int OnInit() override {
    int code = 0x100;
    if (lstrcmpW(frame_cmdline, L"D:\\Target \"x\"") == 0) code |= 1;
    if (show_cmd == SW_SHOWMINNOACTIVE) code |= 2;
    if (frame_instance == GetModuleHandleW(nullptr)) code |= 4;
    return code;
  }
  int OnExit() override { return 0; }
};

EntryApp entry_app;

}  // namespace
