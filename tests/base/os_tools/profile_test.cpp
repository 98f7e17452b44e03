#include "profile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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
  // Names in `dir`, sorted, without "." and "..".
  static std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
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
    // A UTF-8 byte-order mark, as some editors save one, starts no text.
    {"\xEF\xBB\xBF[ups]\r\nuid=A\r\n", "[ups]", "uid", "A"},
    {"\xEF\xBB\xBFuid=top\n", nullptr, "uid", "top"},
    {"\xEF\xBB\xBF\xEF\xBB\xBF[ups]\nuid=A\n", "[ups]", "uid", ""},  // only one mark
    {"x\n\xEF\xBB\xBF[ups]\nuid=A\n", "[ups]", "uid", ""},             // only at the start
    {"\xEF\xBB[ups]\nuid=A\n", "[ups]", "uid", ""},                      // a cut mark is text
};
INSTANTIATE_TEST_SUITE_P(Table, ProfileRead, ::testing::ValuesIn(kReadCases));

TEST_F(ProfileFile, SectionCopyTellsAMissingFileFromAMissingSection) {
  char* body = (char*)1;
  int len = -1;
  EXPECT_EQ(get_profile_section_copy(path(), "[ups]", &body, &len, 1), PROFILE_NO_FILE);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(len, 0);
  Write("\xEF\xBB\xBF[a]\nx=1\n[ups]\r\n# c\r\nuid=7 ## d\r\n[]\r\n");
  EXPECT_EQ(get_profile_section_copy(path(), "[none]", &body, &len, 1), PROFILE_NO_SECTION);
  EXPECT_EQ(body, nullptr);
  ASSERT_EQ(get_profile_section_copy(path(), "[ups]", &body, &len, 1), PROFILE_FOUND);
  EXPECT_EQ(std::string(body), "uid=7 \n");
  EXPECT_EQ(len, 7);
  free(body);
  ASSERT_EQ(get_profile_section_copy(path(), "[a]", &body, &len, 0), PROFILE_FOUND);
  EXPECT_EQ(std::string(body, (size_t)len), "x=1\n");
  free(body);
}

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
  Write("[a]\nx=1");  // no marker and no final line end: the header starts a line
  char add[16] = "k=v\r\n";
  set_profile_section(path(), "[n]", add);
  EXPECT_EQ(Read(), "[a]\nx=1\r\n[n]\r\nk=v\r\n[]\r\n");
}

TEST_F(ProfileFile, ValueForANewSectionAfterAnUnendedLastLineStartsANewLine) {
  Write("[ups]\nuid=U1");
  EXPECT_EQ(set_profile_value(path(), "[net]", "port", "9601"), 1);
  EXPECT_EQ(Read(), "[ups]\nuid=U1\r\n[net]\r\nport=9601\r\n\r\n[]\r\n");
  EXPECT_EQ(Value("[ups]", "uid"), "U1");
  EXPECT_EQ(Value("[net]", "port"), "9601");
}

const char kBom[] = "\xEF\xBB\xBF";

TEST_F(ProfileFile, ByteOrderMarkIsKeptByTheWriters) {
  Write(std::string(kBom) + "[ups]\r\nuid=1\r\n");
  EXPECT_EQ(set_profile_value(path(), "[ups]", "time", "2"), 1);
  EXPECT_EQ(Read(), std::string(kBom) + "[ups]\r\nuid=1\r\ntime=2\r\n\r\n[]\r\n");
  Write(std::string(kBom) + "x=1");  // a header added after it still starts a line
  EXPECT_EQ(set_profile_value(path(), "[a]", "k", "v"), 1);
  EXPECT_EQ(Read(), std::string(kBom) + "x=1\r\n[a]\r\nk=v\r\n\r\n[]\r\n");
  Write(std::string(kBom) + "[a]\n[b]\n");
  char buf[16];
  EXPECT_EQ(get_profile_section_list(path(), nullptr, buf, sizeof buf), 8);
  EXPECT_EQ(std::string(buf, 8), std::string("[a]\0[b]\0", 8));
}

TEST_F(ProfileFile, RewriteKeepsTheModeAndLeavesNoOtherFile) {
  Write("[ups]\nuid=1\n");
  ASSERT_EQ(chmod(path(), 0640), 0);
  EXPECT_EQ(set_profile_value(path(), "[ups]", "time", "5"), 1);
  struct stat st;
  ASSERT_EQ(stat(path(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"config.inf"});
}

TEST_F(ProfileFile, UnreadableFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file, so none is unreadable here";
  Write("[ups]\nuid=1\n");
  ASSERT_EQ(chmod(path(), 0200), 0);
  EXPECT_EQ(set_profile_value(path(), "[ups]", "time", "5"), 0);
  ASSERT_EQ(chmod(path(), 0600), 0);
  EXPECT_EQ(Read(), "[ups]\nuid=1\n");
}

// The writers on a full file system: a tmpfs of a few pages mounted on a
// directory of this test in a mount namespace of this process's own.
class FullDisk : public ProfileFile {
 protected:
  void SetUp() override {
    ProfileFile::SetUp();
    mount_ = dir_ + "/full";
    ASSERT_EQ(mkdir(mount_.c_str(), 0755), 0);
    if (unshare(CLONE_NEWNS) != 0) {
      reason_ = std::string("no private mount namespace can be made here: ") + strerror(errno);
      return;
    }
    // Nothing mounted here may reach the rest of the machine.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("pwtest", mount_.c_str(), "tmpfs", 0, "size=32k") != 0) {
      reason_ = std::string("no tmpfs can be mounted here: ") + strerror(errno);
      return;
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    rmdir(mount_.c_str());
    ProfileFile::TearDown();
  }
  // Fills the file system with one file until no byte more fits.
  bool Fill() {
    int fd = open((mount_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "f", 1) > 0) {
    }
    bool full = errno == ENOSPC;
    close(fd);
    return full;
  }
  std::string mount_, reason_;
  bool mounted_ = false;
};

TEST_F(FullDisk, FailedRewriteLeavesTheOldFileWhole) {
  if (!mounted_) GTEST_SKIP() << reason_;
  std::string file = mount_ + "/config.inf";
  const std::string old = "[ups]\r\nuid=KEEP\r\ntime=30\r\n\r\n[]\r\n";
  {
    std::ofstream f(file, std::ios::binary);
    f << old;
  }
  ASSERT_TRUE(Fill());
  std::string big(8000, 'v');
  EXPECT_EQ(set_profile_value(file.c_str(), "[ups]", "note", big.c_str()), 0);
  EXPECT_EQ(set_profile_value(file.c_str(), "[new]", "k", "v"), 0);
  std::ifstream in(file, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), old);
  EXPECT_EQ(Entries(mount_), (std::vector<std::string>{"config.inf", "filler"}));
  // Room again: the same write goes through.
  ASSERT_EQ(unlink((mount_ + "/filler").c_str()), 0);
  EXPECT_EQ(set_profile_value(file.c_str(), "[ups]", "note", "n"), 1);
  char value[16];
  get_profile_value(file.c_str(), "[ups]", "note", value);
  EXPECT_STREQ(value, "n");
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
