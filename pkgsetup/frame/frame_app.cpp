#include "frame_app.h"

#include "frame_instance.h"
#include "frame_instance_names.h"
#include "frame_shell.h"
#include "frame_window.h"

TFrameApp* frame_app = nullptr;
const wchar_t* frame_cmdline = L"";

static const wchar_t QUIT_COMMAND[] = L"---quit";
// Time for the first instance to act on "---quit" before this start ends.
static const DWORD QUIT_PAUSE_MS = 2000;
static const int EXIT_SECOND_START = 1;
static const int EXIT_NO_ANSWER = -1;

TFrameApp::TFrameApp() : single_instance(1), show_cmd(SW_SHOWDEFAULT) { frame_app = this; }

TFrameApp::~TFrameApp() {}

void TFrameApp::OnCommand(const char*) {}

int TFrameApp::PreTranslateMessage(MSG* msg) {
  for (HWND window = msg->hwnd; window; window = GetParent(window)) {
    if (TFrameWindow* object = frame_find_window(window)) return object->PreTranslateMessage(msg);
  }
  return 0;
}

// A second start (or "---quit" with no first instance): the exit code, or 0
// for a first instance whose channel is open.
static int single_instance_check() {
  const bool quit = lstrcmpW(frame_cmdline, QUIT_COMMAND) == 0;
  // A path that cannot be had names no channel: run as a first instance
  // without one rather than refuse to install.
  wchar_t path[INSTANCE_NAME_CAPACITY];
  if (!get_module_path(path)) return quit ? EXIT_SECOND_START : 0;
  switch (instance_connect(path)) {
    case INSTANCE_ANSWERED: {
      if (quit) {
        instance_send(INSTANCE_QUIT_TEXT);
        Sleep(QUIT_PAUSE_MS);
        return EXIT_SECOND_START;
      }
      char text[INSTANCE_TEXT_MAX + 1];
      // A command that does not fit is not forwarded at all.
      if (instance_command_text(reinterpret_cast<const char16_t*>(frame_cmdline), text) >= 0) {
        instance_send(text);
      }
      return EXIT_SECOND_START;
    }
    case INSTANCE_SILENT:
      return EXIT_NO_ANSWER;
    default:
      if (quit) return EXIT_SECOND_START;  // nothing to quit
      return instance_open();
  }
}

int TFrameApp::Run() {
  if (single_instance) {
    const int r = single_instance_check();
    if (r != 0) return r;
  }
  frame_startup();
  int r = OnInit();
  if (r == 0) {
    frame_message_loop(this);
    r = OnExit();
  }
  frame_shutdown();
  if (single_instance) instance_close();
  return r;
}

void frame_message_loop(TFrameApp* app) {
  MSG msg;
  // GetMessageW returns -1 on failure: that ends the loop too, instead of
  // spinning on a broken queue.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (app->PreTranslateMessage(&msg) == 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// The program entry of every program with an application object: it lives
// beside the TFrameApp constructor so that linking the object links it.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR cmdline, int show) {
  frame_cmdline = cmdline ? cmdline : L"";
  frame_instance = instance;
  frame_app->show_cmd = show;
  return frame_app->Run();
}
