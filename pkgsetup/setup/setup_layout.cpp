#include "setup_layout.h"

static LAYOUT_RECT rect(int x, int y, int width, int height) {
  LAYOUT_RECT r = {x, y, width, height};
  return r;
}

void setup_layout(int line_height, int picture_width, int picture_height, int caption_height,
                  int screen_width, int screen_height, SETUP_LAYOUT *layout) {
  const int F = line_height;
  const int W = picture_width ? picture_width : SETUP_PLAIN_WIDTH;
  const int H = picture_height;
  const int total = H + caption_height + 3 * F + 64;
  layout->window = rect((screen_width - W) / 2, (screen_height - total) / 2, W, total);
  layout->picture = rect(0, 0, picture_width, H);
  layout->label = rect(30, H + 8, W - 90, F + 8);
  layout->dir_edit = rect(30, H + F + 16, W - 90, F + 8);
  layout->browse_button = rect(W - 50, H + F + 16, 30, F + 8);
  layout->progress = rect(30, H + F + 16, W - 60, F + 8);
  layout->start_button = rect((W - 100) / 2, H + 2 * F + 34, 100, F + 14);
}
