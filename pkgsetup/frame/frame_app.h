// The application object: the program entry, the whole run (single-instance
// check, toolkit start, OnInit, message loop, OnExit, toolkit stop) and the
// blocking message loop.
//
// The program's application object is one process-wide static object of a
// class derived from TFrameApp; its constructor makes it frame_app before the
// entry runs. The toolkit's wWinMain (in frame_app.cpp, beside the TFrameApp
// constructor) is therefore linked into every program that has one.
#pragma once

#include <windows.h>

class TFrameApp {
 public:
  TFrameApp();
  virtual ~TFrameApp();
  // The run sequence; its result is the process exit code: OnInit's nonzero
  // result, OnExit's result, 1 for a second start (or "---quit" with no first
  // instance), -1 when a first instance did not answer or the channel's event
  // could not be made.
  virtual int Run();
  // Creates the windows; 0 = go on to the message loop, any other value ends
  // the run at once with that value.
  virtual int OnInit() = 0;
  // Runs after the message loop; its result is the exit code.
  virtual int OnExit() = 0;
  // A command text forwarded by a second start (UTF-8, zero-terminated, valid
  // only during the call). The base version ignores it.
  virtual void OnCommand(const char* text);
  // From the message's own window upward, the first registered object's
  // PreTranslateMessage; 0 with none. Nonzero = consumed.
  virtual int PreTranslateMessage(MSG* msg);

  int single_instance;  // nonzero = use the single-instance channel (default 1)
  int show_cmd;         // the show command given to the program entry
};

// The one application object; set by the TFrameApp constructor.
extern TFrameApp* frame_app;
// The command-line tail given to the program entry; empty when there is none.
extern const wchar_t* frame_cmdline;

// The blocking loop: until the quit message (or a GetMessageW failure),
// translates and dispatches every message that app's PreTranslateMessage does
// not consume.
void frame_message_loop(TFrameApp* app);
