#include "profile_property.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

struct PropertyCase {
  std::string text;
  const char* mark;
  Entries entries;
};

Entries entries_of(const profile_property* f) {
  Entries e;
  for (int i = 0; i < f->count; i++) e.emplace_back(f->names[i], f->value[i]);
  return e;
}

class PropertyList : public ::testing::TestWithParam<PropertyCase> {};
TEST_P(PropertyList, KeepsTrimmedRecordsWithANameAndAValue) {
  const PropertyCase& c = GetParam();
  // Exactly the text's bytes: the parser must not look beyond them.
  std::vector<char> buf(c.text.begin(), c.text.end());
  profile_property* f = profile_property_open_buff(buf.data(), (int)buf.size(), c.mark);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(entries_of(f), c.entries) << c.text;
  profile_property_close(f);
}
const PropertyCase kPropertyCases[] = {
    {"a=b=c", "=\n", {{"a", "b=c"}}},
    {" k1 = v 1 \nk2=\nk3\n=x\nk1=again", "=\n", {{"k1", "v 1"}, {"k1", "again"}}},
    {"=x\n=a=b\nn=1", "=\n", {{"n", "1"}}},
    {"a=1\r\nb=2\r\n", "=\n", {{"a", "1"}, {"b", "2"}}},
    {"", "=\n", {}},
    {"\n\n  \n", "=\n", {}},
    {"x:1;y:2;z", ":;", {{"x", "1"}, {"y", "2"}}},
    {"\tname\t=\tvalue with = sign\t", "=\n", {{"name", "value with = sign"}}},
    {"a=1\nb", "=\n", {{"a", "1"}}},
    {"a=", "=\n", {}},
    {"=", "=\n", {}},
};
INSTANTIATE_TEST_SUITE_P(Table, PropertyList, ::testing::ValuesIn(kPropertyCases));

TEST(PropertyList, RecordsOffsetsOfNamesAndValues) {
  const char text[] = " k1 = v 1 \nk2=x";
  profile_property* f = profile_property_open_buff(text, (int)strlen(text), "=\n");
  ASSERT_EQ(f->count, 2);
  EXPECT_EQ(f->npos[0], 1);
  EXPECT_EQ(f->vpos[0], 6);
  EXPECT_EQ(f->npos[1], 11);
  EXPECT_EQ(f->vpos[1], 14);
  profile_property_close(f);
}

TEST(PropertyList, LookupFindsTheFirstOfEqualNamesCaseSensitively) {
  const char text[] = "k1=v 1\nK1=upper\nk1=again";
  profile_property* f = profile_property_open_buff(text, (int)strlen(text), "=\n");
  EXPECT_STREQ(profile_property_value(f, "k1"), "v 1");
  EXPECT_STREQ(profile_property_value(f, "K1"), "upper");
  EXPECT_EQ(profile_property_value(f, "k"), nullptr);
  profile_property_close(f);
  EXPECT_EQ(profile_property_value(nullptr, "k1"), nullptr);
  EXPECT_EQ(profile_property_value(&profile_property_zero, "k1"), nullptr);
}

TEST(PropertyList, ClosingNullOrTheSharedEmptyListIsHarmless) {
  profile_property_close(nullptr);
  profile_property_close(&profile_property_zero);
  EXPECT_EQ(profile_property_zero.count, 0);
  EXPECT_EQ(profile_property_zero.names, nullptr);
}

TEST(PropertyList, MissingFileOrSectionGivesTheSharedEmptyList) {
  EXPECT_EQ(profile_property_open_file("/nonexistent/dir/config.inf", "[ups]", "=\n"), &profile_property_zero);
  char path[] = "/tmp/os_tools_prop_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "[ups]\r\n# comment\r\nuid = A1 ## old\r\ntime=30\r\n[]\r\n";
  ASSERT_EQ(write(fd, text, strlen(text)), (ssize_t)strlen(text));
  close(fd);
  EXPECT_EQ(profile_property_open_file(path, "[other]", "=\n"), &profile_property_zero);
  profile_property* f = profile_property_open_file(path, "[ups]", "=\n");
  EXPECT_EQ(entries_of(f), (Entries{{"uid", "A1"}, {"time", "30"}}));
  profile_property_close(f);
  unlink(path);
}

}  // namespace
