#include "extract_window.h"

#include "frame_drain.h"
#include "package_tree.h"

struct WINDOW_PROGRESS {
  HWND window;
  UINT message;
};

static void send_progress(void* context, int kind, intptr_t value) {
  const WINDOW_PROGRESS* to = static_cast<const WINDOW_PROGRESS*>(context);
  // The window has no place for a failure per file; the setup program gets
  // their count from extract_tree's result.
  if (kind == PROGRESS_FAILED) return;
  if (kind == PROGRESS_FILE) {
    // Names are at most TREE_NAME_MAX bytes, so they fit in as many units.
    wchar_t name[TREE_NAME_MAX + 1];
    if (MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(value), -1, name,
                            TREE_NAME_MAX + 1) <= 0)
      name[0] = L'\0';
    SendMessageW(to->window, to->message, PROGRESS_FILE, reinterpret_cast<LPARAM>(name));
    return;
  }
  SendMessageW(to->window, to->message, static_cast<WPARAM>(kind), static_cast<LPARAM>(value));
  // The percentage is the last report before a file is written: let the
  // window repaint its status line and progress bar now.
  if (kind == PROGRESS_PERCENT) frame_drain_messages();
}

int extract_tree(const char* target, const char* package_path, int64_t tree_offset,
                 HWND window, UINT message) {
  WINDOW_PROGRESS to = {window, message};
  frame_drain_window = window;
  return extract_tree(target, package_path, tree_offset, send_progress, &to);
}
