#include "setup_layout.h"

#include <gtest/gtest.h>

namespace {

void expect_rect(const LAYOUT_RECT &r, int x, int y, int width, int height, const char *what) {
  EXPECT_EQ(x, r.x) << what;
  EXPECT_EQ(y, r.y) << what;
  EXPECT_EQ(width, r.width) << what;
  EXPECT_EQ(height, r.height) << what;
}

TEST(SetupLayout, WithoutAPictureIs500WideAndStartsAtTheTop) {
  SETUP_LAYOUT l;
  // F = 16, caption 23, a 1024 x 768 screen.
  setup_layout(16, 0, 0, 23, 1024, 768, &l);
  const int total = 23 + 3 * 16 + 64;
  expect_rect(l.window, 262, (768 - total) / 2, 500, total, "window");
  expect_rect(l.picture, 0, 0, 0, 0, "picture");
  expect_rect(l.label, 30, 8, 410, 24, "label");
  expect_rect(l.dir_edit, 30, 32, 410, 24, "directory field");
  expect_rect(l.browse_button, 450, 32, 30, 24, "browse button");
  expect_rect(l.progress, 30, 32, 440, 24, "progress bar");
  expect_rect(l.start_button, 200, 66, 100, 30, "Start button");
}

TEST(SetupLayout, WithAPictureTakesItsSize) {
  SETUP_LAYOUT l;
  setup_layout(13, 400, 120, 18, 800, 600, &l);
  const int total = 120 + 18 + 3 * 13 + 64;
  expect_rect(l.window, 200, (600 - total) / 2, 400, total, "window");
  expect_rect(l.picture, 0, 0, 400, 120, "picture");
  expect_rect(l.label, 30, 128, 310, 21, "label");
  expect_rect(l.dir_edit, 30, 149, 310, 21, "directory field");
  expect_rect(l.browse_button, 350, 149, 30, 21, "browse button");
  expect_rect(l.progress, 30, 149, 340, 21, "progress bar");
  expect_rect(l.start_button, 150, 180, 100, 27, "Start button");
}

TEST(SetupLayout, HalvesTruncateTowardZero) {
  SETUP_LAYOUT l;
  // A picture wider and taller than the screen: negative odd differences.
  setup_layout(10, 1101, 900, 20, 1000, 700, &l);
  EXPECT_EQ(-50, l.window.x);  // -101 / 2
  EXPECT_EQ((700 - (900 + 20 + 30 + 64)) / 2, l.window.y);
  EXPECT_EQ(-157, l.window.y);
  EXPECT_EQ(500, l.start_button.x);  // 1001 / 2
}

}  // namespace
