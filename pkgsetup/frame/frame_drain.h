// Message drain for long work on the message-loop thread: between pieces of
// work, dispatch what is pending for one window so that it repaints and
// answers, then return at once.
#pragma once

#include <windows.h>

// The window whose pending messages frame_drain_messages takes; set by the
// caller of the drain (extraction sets it to its progress window).
extern HWND frame_drain_window;

// Takes and dispatches every message pending for frame_drain_window, never
// waiting. Messages of other top-level windows and thread messages stay
// queued for the main loop.
void frame_drain_messages();
