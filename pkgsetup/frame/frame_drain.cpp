#include "frame_drain.h"

HWND frame_drain_window = nullptr;

void frame_drain_messages() {
  MSG msg;
  // The window filter is what keeps other windows' input (and thread
  // messages) for the main loop. No pre-translation: accelerators and dialog
  // keys wait for the main loop as well.
  while (PeekMessageW(&msg, frame_drain_window, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
