// Where the setup window and its six controls go. Windows-free arithmetic:
// the window applies it with Place.
#pragma once

// Width of the window without a picture.
constexpr int SETUP_PLAIN_WIDTH = 500;

struct LAYOUT_RECT {
  int x, y, width, height;
};

struct SETUP_LAYOUT {
  LAYOUT_RECT window;  // outer size, caption included, centred on the screen
  LAYOUT_RECT picture;
  LAYOUT_RECT label;
  LAYOUT_RECT dir_edit;
  LAYOUT_RECT browse_button;
  LAYOUT_RECT progress;  // same row as the field and the browse button
  LAYOUT_RECT start_button;
};

// Lays the window out for text lines `line_height` high and a picture of
// picture_width x picture_height pixels (0 x 0 without one), with a caption
// caption_height high on a screen_width x screen_height screen. The window
// is as wide as the picture, or SETUP_PLAIN_WIDTH without one; halves are
// truncated toward zero, so a window larger than the screen gets a
// negative position.
void setup_layout(int line_height, int picture_width, int picture_height, int caption_height,
                  int screen_width, int screen_height, SETUP_LAYOUT *layout);
