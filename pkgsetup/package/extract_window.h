// Extraction reporting to a window (Windows only): WM_SETUP_PROGRESS-style
// messages sent synchronously, and the window's pending messages drained
// between files.
#pragma once

#include <windows.h>

#include <cstdint>

// Writes the whole tree under target (see the portable extract_tree) and
// sends message to window: PROGRESS_FILE with a pointer to the UTF-16 record
// name (valid during the call), then PROGRESS_PERCENT, then drains the
// window's messages, for every file. Makes window the frame_drain_window.
// Returns what the portable extract_tree returns.
int extract_tree(const char* target, const char* package_path, int64_t tree_offset,
                 HWND window, UINT message);
