#include "profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/os_tools_profile_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/config.inf";
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  void Write(const std::string& bytes) {
    std::ofstream f(path_, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  std::string Read() {
    std::ifstream f(path_, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool Exists() { return access(path_.c_str(), F_OK) == 0; }
  std::string Value(const char* section, const char* field) {
    char value[4096];
    strcpy(value, "stale");
    get_profile_value(path_.c_str(), section, field, value);
    return value;
  }
  const char* path() { return path_.c_str(); }

  std::string dir_, path_;
};

TEST_F(ProfileFile, SettingValuesCreatesTheFileWithCrLfAndTheEndMarker) {
  set_profile_value(path(), "[ups]", "uid", "1");
  EXPECT_EQ(Read(), "\r\n[ups]\r\nuid=1\r\n\r\n[]\r\n");
  set_profile_value(path(), "[ups]", "time", "30");
  EXPECT_EQ(Read(), "\r\n[ups]\r\nuid=1\r\ntime=30\r\n\r\n[]\r\n");
  set_profile_value_int(path(), "[ups]", "uid", -42);
  EXPECT_EQ(Read(), "\r\n[ups]\r\nuid=-42\r\ntime=30\r\n\r\n[]\r\n");
  set_profile_value(path(), "[net]", "port", "9601");
  EXPECT_EQ(Read(), "\r\n[ups]\r\nuid=-42\r\ntime=30\r\n\r\n[net]\r\nport=9601\r\n\r\n[]\r\n");
  EXPECT_EQ(Value("[ups]", "time"), "30");
  EXPECT_EQ(Value("[net]", "port"), "9601");
}

TEST_F(ProfileFile, SettingAValueNormalisesOnlyItsSection) {
  Write("# head\n[a]\n x = 1 \n# gone\nnoeq\ny=\n\n z=2 ## c\nx=dup\n[b]\n keep = me \n[]\ntail");
  set_profile_value(path(), "[a]", "x", "9");
  EXPECT_EQ(Read(), "# head\n[a]\r\nx=9\r\nz=2\r\n\r\n[b]\n keep = me \n[]\ntail");
  set_profile_value(path(), "[a]", "new", "v");
  EXPECT_EQ(Read(), "# head\n[a]\r\nx=9\r\nz=2\r\nnew=v\r\n\r\n[b]\n keep = me \n[]\ntail");
}

TEST_F(ProfileFile, DeletingTheOnlyFieldRemovesTheSection) {
  set_profile_value(path(), "[ups]", "uid", "1");
  set_profile_value(path(), "[x]", "a", "b");
  set_profile_value(path(), "[ups]", "uid", "");
  EXPECT_EQ(Read(), "\r\n[x]\r\na=b\r\n\r\n[]\r\n");
  std::string before = Read();
  set_profile_value(path(), "[none]", "uid", nullptr);
  EXPECT_EQ(Read(), before);
  set_profile_value(path(), "[x]", "other", nullptr);
  EXPECT_EQ(Read(), "\r\n[x]\r\na=b\r\n\r\n[]\r\n");
}

TEST_F(ProfileFile, DeletingFromAMissingFileCreatesNothing) {
  set_profile_value(path(), "[ups]", "uid", nullptr);
  EXPECT_FALSE(Exists());
  set_profile_section(path(), "[ups]", nullptr);
  EXPECT_FALSE(Exists());
}

struct ReadCase {
  std::string file;
  const char* section;
  const char* field;
  std::string value;
};
class ProfileRead : public ProfileFile, public ::testing::WithParamInterface<ReadCase> {};
TEST_P(ProfileRead, ReadsTheFirstValueOfTheSection) {
  Write(GetParam().file);
  EXPECT_EQ(Value(GetParam().section, GetParam().field), GetParam().value) << GetParam().file;
}
const ReadCase kReadCases[] = {
    {"[ups]\r\n  uid =  AB12 \r\n", "[ups]", "uid", "AB12"},
    {"[ups]\n# note\nuid=7 ## old value 5\n", "[ups]", "uid", "7"},
    {"[ups]\n# uid=3\n", "[ups]", "uid", ""},
    {"[ups]\na=1\n[x]=1\nuid=5\n", "[ups]", "uid", ""},
    {"[ups]\na=1\n[x]=1\nuid=5\n", "[x]", "uid", "5"},
    {"x\n[ups]", "[ups]", "uid", ""},
    {"[ups] comment\nuid=1\n", "[ups]", "uid", "1"},
    {"upsilon=2\nuid=1\n", "ups", "uid", "1"}, // a bare prefix matches any such line
    {" [ups]\nuid=1\n", "[ups]", "uid", ""},    // not at the start of a line
    {"[ups]\nuid=1\nuid=2\n", "[ups]", "uid", "1"},
    {"[ups]\nUID=1\n", "[ups]", "uid", ""},
    {"[a]\nuid=1\n[ups]\nuid=2\n[]\nuid=3\n", "[ups]", "uid", "2"},
    {"[ups]\nid=a # b\n", "[ups]", "id", "a # b"},
    {"[ups]\nuid=1\n", "[none]", "uid", ""},
    {"", "[ups]", "uid", ""},
    {"uid=top\n[ups]\nuid=1\n", nullptr, "uid", "top"},
};
INSTANTIATE_TEST_SUITE_P(Table, ProfileRead, ::testing::ValuesIn(kReadCases));

TEST_F(ProfileFile, MissingFileReadsEmpty) {
  EXPECT_EQ(Value("[ups]", "uid"), "");
  char buf[8] = "x";
  EXPECT_EQ(get_profile_section_buf(path(), "[ups]", buf, 8, 1), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(get_profile_section_list(path(), nullptr, buf, 8), 0);
}

TEST_F(ProfileFile, SectionBufferCopiesOnlyWhenLargerThanTheBody) {
  Write("[s]\nab=1\n[]\n");  // body "ab=1\n", 5 bytes
  EXPECT_EQ(get_profile_section_buf(path(), "[s]", nullptr, 0, 0), 5);
  char buf[8];
  strcpy(buf, "zzzzzzz");
  EXPECT_EQ(get_profile_section_buf(path(), "[s]", buf, 5, 0), 5);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(get_profile_section_buf(path(), "[s]", buf, 6, 0), 5);
  EXPECT_STREQ(buf, "ab=1\n");
}

TEST_F(ProfileFile, SectionBufferRemovesMarksAfterCopying) {
  Write("[s]\r\n# c\r\nx=1 ## y\r\n[]\r\n");
  char buf[64];
  EXPECT_EQ(get_profile_section_buf(path(), "[s]", nullptr, 0, 1), 15); // raw size
  EXPECT_EQ(get_profile_section_buf(path(), "[s]", buf, sizeof buf, 1), 5);
  EXPECT_STREQ(buf, "x=1 \n");
}

TEST_F(ProfileFile, BoundedReadLeavesATooLongValueEmpty) {
  std::string fits(127, 'a'), too_long(128, 'b');
  Write("[ups]\nuid=" + fits + "\ntime=" + too_long + "\n");
  char value[128 + 16];
  memset(value, 'Z', sizeof value);
  EXPECT_EQ(get_profile_value_max(path(), "[ups]", "uid", value, 128), 127);
  EXPECT_EQ(std::string(value), fits);
  memset(value, 'Z', sizeof value);
  EXPECT_EQ(get_profile_value_max(path(), "[ups]", "time", value, 128), 0);
  EXPECT_EQ(value[0], 0);
  EXPECT_EQ(value[1], 'Z'); // nothing written past the first byte
  EXPECT_EQ(get_profile_value_max(path(), "[ups]", "none", value, 128), 0);
  EXPECT_EQ(value[0], 0);
}

TEST(Property, BoundedAndUnboundedInMemoryLookups) {
  char value[64];
  get_property("b", value, "a=1\nb = two \nb=3", "=\n");
  EXPECT_STREQ(value, "two");
  get_property("c", value, "a=1", "=\n");
  EXPECT_STREQ(value, "");
  EXPECT_EQ(get_property_max("b", value, "a=1\nb=two", "=\n", 4), 3);
  EXPECT_STREQ(value, "two");
  EXPECT_EQ(get_property_max("b", value, "a=1\nb=two", "=\n", 3), 0);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(get_property_max("k", value, "k:v;x:y", ":;", 8), 1);
  EXPECT_STREQ(value, "v");
}

TEST_F(ProfileFile, WritingASectionReplacesItAndKeepsTheRest) {
  Write("; top\r\n[a] old comment\r\nx=1\r\n\r\n[b]\r\ny=2\r\n[]\r\nafter\r\n");
  char body[32] = "x=5\r\nz=6"; // no final LF: one is appended in place
  set_profile_section(path(), "[a]", body);
  EXPECT_STREQ(body, "x=5\r\nz=6\n");
  EXPECT_EQ(Read(), "; top\r\n[a]\r\nx=5\r\nz=6\n[b]\r\ny=2\r\n[]\r\nafter\r\n");
  char add[16] = "q=1\r\n";
  set_profile_section(path(), "[c]", add);
  EXPECT_EQ(Read(), "; top\r\n[a]\r\nx=5\r\nz=6\n[b]\r\ny=2\r\n[c]\r\nq=1\r\n[]\r\nafter\r\n");
  set_profile_section_buf(path(), "[b]", nullptr, 0);
  EXPECT_EQ(Read(), "; top\r\n[a]\r\nx=5\r\nz=6\n[c]\r\nq=1\r\n[]\r\nafter\r\n");
}

TEST_F(ProfileFile, WritingTheLastSectionAddsTheEndMarker) {
  Write("[a]\nx=1\n[b]\ny=2");
  char body[16] = "y=3\r\n";
  set_profile_section(path(), "[b]", body);
  EXPECT_EQ(Read(), "[a]\nx=1\n[b]\r\ny=3\r\n[]\r\n");
  Write("[a]\nx=1");  // no marker and no final line end
  char add[16] = "k=v\r\n";
  set_profile_section(path(), "[n]", add);
  EXPECT_EQ(Read(), "[a]\nx=1[n]\r\nk=v\r\n[]\r\n");
}

TEST_F(ProfileFile, SectionListNamesHeadersWithTheirTrailingText) {
  Write("[a]\r\nx=1\r\n[b] x\nq\n[]\r\n");
  EXPECT_EQ(get_profile_section_list(path(), nullptr, nullptr, 0), 10);
  char buf[16];
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(get_profile_section_list(path(), nullptr, buf, 10), 10);
  EXPECT_EQ(std::string(buf, 10), std::string("[a]\0[b] x\0", 10));
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(get_profile_section_list(path(), nullptr, buf, 9), 10);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 'Z');
}

TEST_F(ProfileFile, SectionListFiltersByMask) {
  Write("[bin_32]\n[bin_64]\n[install]\n[\n");
  char buf[64];
  EXPECT_EQ(get_profile_section_list(path(), "[bin_", buf, sizeof buf), 18);
  EXPECT_EQ(std::string(buf, 18), std::string("[bin_32]\0[bin_64]\0", 18));
  EXPECT_EQ(get_profile_section_list(path(), nullptr, buf, sizeof buf), 30);
}

TEST_F(ProfileFile, SectionListCountsOverLongHeadersAsItCopiesThem) {
  std::string long_header = "[" + std::string(2000, 'h');
  Write(long_header + "\n[b]\n");
  int total = get_profile_section_list(path(), nullptr, nullptr, 0);
  EXPECT_EQ(total, 1024 + 4);
  std::vector<char> buf(total + 8, 'Z');
  EXPECT_EQ(get_profile_section_list(path(), nullptr, buf.data(), total), total);
  EXPECT_EQ(std::string(buf.data()), long_header.substr(0, 1023));
  EXPECT_STREQ(buf.data() + 1024, "[b]");
  EXPECT_EQ(buf[total], 'Z');
}

struct MarkCase {
  std::string in;
  std::string out;
};
class RemoveMarkLines : public ::testing::TestWithParam<MarkCase> {};
TEST_P(RemoveMarkLines, DropsCommentLinesAndTrailingComments) {
  std::vector<char> buf(GetParam().in.begin(), GetParam().in.end()); // no NUL after
  int n = remove_mark_lines(buf.data(), (int)buf.size());
  EXPECT_EQ(std::string(buf.data(), n), GetParam().out) << GetParam().in;
  if (n < (int)buf.size()) {
    EXPECT_EQ(buf[n], 0);
  }
}
const MarkCase kMarkCases[] = {
    {"# note\nuid=1\n", "uid=1\n"},
    {"uid=7 ## old value 5\r\nx=1", "uid=7 \nx=1"},
    {"a=b # c\n", "a=b # c\n"},
    {"#", ""},
    {"a#", "a#"},
    {"a##", "a\n"},
    {"##x\ny", "y"},
    {"a\n#b\n#c\r\nd", "a\nd"},
    {"", ""},
    {"x=1", "x=1"},
    {"# a ## b\nx", "\nx"},
};
INSTANTIATE_TEST_SUITE_P(Table, RemoveMarkLines, ::testing::ValuesIn(kMarkCases));

struct LinesEditCase {
  std::string text;
  const char* field;
  const char* value;
  std::string result;
};
class LinesSetFieldValue : public ::testing::TestWithParam<LinesEditCase> {};
TEST_P(LinesSetFieldValue, EditsNameColonValueLines) {
  const LinesEditCase& c = GetParam();
  char buf[128];
  memset(buf, 'Z', sizeof buf);
  memcpy(buf, c.text.c_str(), c.text.size() + 1);
  int n = lines_set_field_value(buf, (int)c.text.size(), c.field, c.value);
  EXPECT_EQ(n, (int)c.result.size());
  EXPECT_EQ(std::string(buf, n), c.result);
  EXPECT_EQ(buf[n], 0);
}
const LinesEditCase kLinesEditCases[] = {
    {"a:1\r\nb:2\n", "a", "xyz", "a:xyz\r\nb:2\n"},
    {"a:1\r\nb:2\n", "a", nullptr, "b:2\n"},
    {"a:1\r\nb:2\n", "b", "", "a:1\r\n"},
    {"a:1\r\nb:2\n", "c", "3", "a:1\r\nb:2\nc:3\n"},
    {"a:1\r\nb:2\n", "c", nullptr, "a:1\r\nb:2\n"},
    {"ab:1\na:2", "a", "9", "ab:1\na:9"},
    {"x a:1\n", "a", "2", "x a:1\na:2\n"},
    {"a:long value\n", "a", "s", "a:s\n"},
    {"a:", "a", "v", "a:v"},
    {"", "k", "v", "k:v\n"},
};
INSTANTIATE_TEST_SUITE_P(Table, LinesSetFieldValue, ::testing::ValuesIn(kLinesEditCases));

}  // namespace
