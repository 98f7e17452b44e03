#include "profile_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct LinesCase {
  std::string text;
  const char* mark;
  std::vector<std::string> items;
  std::vector<int> pos;
};

class LineList : public ::testing::TestWithParam<LinesCase> {};
TEST_P(LineList, SplitsAndTrimsItems) {
  const LinesCase& c = GetParam();
  std::vector<char> buf(c.text.begin(), c.text.end()); // no byte beyond the text
  profile_lines* f = profile_lines_open_buff(buf.data(), (int)buf.size(), c.mark);
  ASSERT_NE(f, nullptr);
  std::vector<std::string> items;
  std::vector<int> pos;
  for (int i = 0; i < f->count; i++) {
    items.push_back(f->lines[i]);
    pos.push_back(f->pos[i]);
  }
  EXPECT_EQ(items, c.items) << c.text;
  EXPECT_EQ(pos, c.pos) << c.text;
  profile_lines_close(f);
}
const LinesCase kLinesCases[] = {
    {" x \n\n  y\n", "\n", {"x", "y"}, {1, 7}},
    {"gw  10.0.0.1\tUG", " ", {"gw", "10.0.0.1", "UG"}, {0, 4, 13}},
    {"a,,b", ",", {"a", "", "b"}, {0, 2, 3}},
    {"", "\n", {}, {}},
    {" \t\r\n", "\n", {}, {}},
    {"one\r\ntwo\r\n", "\n", {"one", "two"}, {0, 5}},
    {"a, b ,c ,", ",", {"a", "b", "c"}, {0, 3, 6}},
    {",", ",", {""}, {0}},
    {"x y", "\n", {"x y"}, {0}},
    // Found by fuzzing: a NUL inside an item is kept as a byte of the item,
    // so the stored C string ends there.
    {std::string(" k! } v 1 \nk2=\nk3\n=x\n\0k2=again", 30), "=", {"k! } v 1 \nk2", "k3", "x\n", "again"},
     {1, 15, 19, 25}},
};
INSTANTIATE_TEST_SUITE_P(Table, LineList, ::testing::ValuesIn(kLinesCases));

TEST(LineList, ClosingNullOrTheSharedEmptyListIsHarmless) {
  profile_lines_close(nullptr);
  profile_lines_close(&profile_lines_zero);
  EXPECT_EQ(profile_lines_zero.count, 0);
}

TEST(LineList, ReadsASectionOfAProfileFile) {
  EXPECT_EQ(profile_lines_open_file("/nonexistent/dir/x.inf", "[list]", "\n"), &profile_lines_zero);
  char path[] = "/tmp/os_tools_lines_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "[list]\r\n# skipped\r\n alpha \r\nbeta ## note\r\n\r\n[next]\r\ngamma\r\n";
  ASSERT_EQ(write(fd, text, strlen(text)), (ssize_t)strlen(text));
  close(fd);
  profile_lines* f = profile_lines_open_file(path, "[list]", "\n");
  ASSERT_EQ(f->count, 2);
  EXPECT_STREQ(f->lines[0], "alpha");
  EXPECT_STREQ(f->lines[1], "beta");
  profile_lines_close(f);
  EXPECT_EQ(profile_lines_open_file(path, "[none]", "\n"), &profile_lines_zero);
  unlink(path);
}

}  // namespace
