// The single-instance channel between two starts of the same executable: a
// named event (the lock, and the sign that a first instance runs), a named
// 128-byte section holding one pending command text, and a message-only
// window that the sender posts WM_FRAME_COMMAND to.
//
// Names and the section's byte layout are in frame_instance_names.h.
#pragma once

#include <windows.h>

// The message a second start posts to the first instance's message window.
const UINT WM_FRAME_COMMAND = 0x8064;  // WM_APP + 100

// Results of instance_connect.
const int INSTANCE_ANSWERED = 1;   // a first instance runs and released its event
const int INSTANCE_NONE = 0;       // no first instance
const int INSTANCE_SILENT = -1;    // a first instance holds its event beyond 1000 ms

// Builds and remembers the channel's names from the executable's path and
// probes the first instance's event: INSTANCE_ANSWERED, INSTANCE_NONE or
// INSTANCE_SILENT.
int instance_connect(const wchar_t* path);
// In a first instance, after instance_connect: makes the event, the section
// and the message window. 0, or -1 when the event cannot be made. A section
// that cannot be made or mapped leaves the channel closed to senders and the
// run going on.
int instance_open();
// In a second start, after instance_connect: puts `text` (at most
// INSTANCE_TEXT_MAX bytes) into a free slot of the first instance's section
// and posts the section's message. Nothing is sent when the section is not
// there, when a command is still pending, or when the text is too long.
void instance_send(const char* text);
// The message window's procedure: on WM_FRAME_COMMAND takes the pending text
// under the event and hands it to frame_app's OnCommand.
LRESULT CALLBACK instance_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Releases what instance_open made; nothing when there is no event.
void instance_close();
