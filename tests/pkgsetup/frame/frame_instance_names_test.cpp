// The Windows-free part of the single-instance channel: names from the
// executable's path, the forwarded command texts, and the section's layout
// with its bounded reading.
#include "frame_instance_names.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

std::u16string names_event(const std::u16string& path, std::u16string* section = nullptr) {
  std::vector<char16_t> event(INSTANCE_NAME_CAPACITY, u'#'), sect(INSTANCE_NAME_CAPACITY, u'#');
  const int n = instance_names(path.c_str(), event.data(), sect.data());
  EXPECT_EQ(std::u16string(event.data()).size(), static_cast<size_t>(n));
  if (section) *section = sect.data();
  return event.data();
}

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

struct NameCase {
  std::u16string path;
  std::string event;
};
class InstanceNames : public ::testing::TestWithParam<NameCase> {};
TEST_P(InstanceNames, MapsThePathAndAddsTheSectionSuffix) {
  std::u16string section;
  const std::u16string event = names_event(GetParam().path, &section);
  EXPECT_EQ(narrow(event), GetParam().event);
  EXPECT_EQ(section, event + u"_MEM");
}
const NameCase kNameCases[] = {
    {u"D:\\Setup\\pkg.exe", "Global\\D__SETUP_PKG_EXE"},
    {u"d:\\setup\\PKG.EXE", "Global\\D__SETUP_PKG_EXE"},  // letter case maps away
    {u"C:\\Program Files (x86)\\a-b_c.exe", "Global\\C__PROGRAM_FILES__X86__A_B_C_EXE"},
    {u"C:\\Gr\u00fc\u00dfe\\\u65e5\u672c.exe", "Global\\C__GR__E____EXE"},  // non-ASCII becomes '_'
    {u"Z:\\0123456789", "Global\\Z__0123456789"},
    {u"", "Global\\"},
};
INSTANTIATE_TEST_SUITE_P(Table, InstanceNames, ::testing::ValuesIn(kNameCases));

TEST(InstanceNames, PathsUpToFiveHundredUnitsAreKeptWhole) {
  const std::u16string path(500, u'a');
  std::u16string section;
  const std::u16string event = names_event(path, &section);
  EXPECT_EQ(event, u"Global\\" + std::u16string(500, u'A'));
  EXPECT_EQ(section.size() + 1, static_cast<size_t>(INSTANCE_NAME_CAPACITY));
}

TEST(InstanceNames, LongerPathsStillFitAndStayDistinctAndStable) {
  const std::u16string base = u"C:\\" + std::u16string(600, u'x');
  const std::u16string other = base.substr(0, 590) + u"y" + base.substr(591);
  std::u16string section;
  const std::u16string event = names_event(base + u"\\a.exe", &section);
  EXPECT_EQ(section.size() + 1, static_cast<size_t>(INSTANCE_NAME_CAPACITY));
  EXPECT_EQ(event.size(), 7u + 500u);
  EXPECT_EQ(event.substr(0, 7 + 491), u"Global\\C__" + std::u16string(488, u'X'));
  EXPECT_EQ(event[7 + 491], u'_');
  // The same path in another letter case, and the same path again, give the
  // same names; a difference after the kept head still gives other names.
  std::u16string upper = base + u"\\A.EXE";
  for (char16_t& c : upper) if (c == u'x') c = u'X';
  EXPECT_EQ(names_event(upper), event);
  EXPECT_EQ(names_event(base + u"\\a.exe"), event);
  EXPECT_NE(names_event(other + u"\\a.exe"), event);
  EXPECT_NE(names_event(base + u"\\b.exe"), event);
}

struct TextCase {
  std::u16string cmdline;
  int expected_length;  // -1: not forwarded
  std::string text;
};
class CommandText : public ::testing::TestWithParam<TextCase> {};
TEST_P(CommandText, IsQuitRepeatOrRepeatWithTheLine) {
  char text[INSTANCE_TEXT_MAX + 1];
  memset(text, '#', sizeof text);
  const int n = instance_command_text(GetParam().cmdline.c_str(), text);
  ASSERT_EQ(n, GetParam().expected_length);
  if (n >= 0) {
    EXPECT_EQ(std::string(text), GetParam().text);
  }
}
const TextCase kTextCases[] = {
    {u"", 6, "repeat"},
    {u"---quit", 7, "---quit"},
    {u"---QUIT", 14, "repeat ---QUIT"},       // the comparison is case-sensitive
    {u"---quit ", 15, "repeat ---quit "},
    {u"D:\\Target", 16, "repeat D:\\Target"},
    {u"\"D:\\A B\"", 15, "repeat \"D:\\A B\""},  // taken whole, quotes included
    {u"D:\\\u00c4\u65e5", 7 + 3 + 2 + 3, "repeat D:\\\xc3\x84\xe6\x97\xa5"},
    {std::u16string(107, u'a'), 114, "repeat " + std::string(107, 'a')},  // exactly fits
    {std::u16string(108, u'a'), -1, ""},  // one byte too many: not cut short
    {std::u16string(106, u'a') + u"\u00e9", -1, ""},  // a two-byte tail that does not fit
    {std::u16string(104, u'a') + u"\u65e5", 114, "repeat " + std::string(104, 'a') + "\xe6\x97\xa5"},
    {std::u16string(400, u'a'), -1, ""},
};
INSTANTIATE_TEST_SUITE_P(Table, CommandText, ::testing::ValuesIn(kTextCases));

TEST(CommandText, NullLineIsRepeat) {
  char text[INSTANCE_TEXT_MAX + 1];
  EXPECT_EQ(instance_command_text(nullptr, text), 6);
  EXPECT_STREQ(text, "repeat");
}

// The section as exactly its 128 heap bytes, so that ASan sees any access
// outside it.
std::vector<unsigned char> section_bytes() { return std::vector<unsigned char>(INSTANCE_SECTION_SIZE, 0xAA); }

TEST(InstanceSection, InitWritesLittleEndianWindowMessageAndFreeSlot) {
  std::vector<unsigned char> s = section_bytes();
  instance_section_init(s.data(), 0x12345678u, 0x8064u);
  const unsigned char head[12] = {0x78, 0x56, 0x34, 0x12, 0x64, 0x80, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(s.data(), head, sizeof head), 0);
  EXPECT_EQ(instance_section_window(s.data()), 0x12345678u);
  EXPECT_EQ(instance_section_message(s.data()), 0x8064u);
  EXPECT_EQ(instance_section_length(s.data()), 0u);
  EXPECT_EQ(instance_section_take(s.data()), nullptr);
}

TEST(InstanceSection, PutThenTakeThenClearAndTheLaterTextIsDropped) {
  std::vector<unsigned char> s = section_bytes();
  instance_section_init(s.data(), 1, 0x8064);
  ASSERT_EQ(instance_section_put(s.data(), "repeat D:\\Target"), INSTANCE_PUT_DONE);
  EXPECT_EQ(instance_section_length(s.data()), 17u);
  EXPECT_EQ(memcmp(s.data() + 12, "repeat D:\\Target", 17), 0);
  EXPECT_EQ(instance_section_put(s.data(), "repeat"), INSTANCE_PUT_PENDING);
  ASSERT_NE(instance_section_take(s.data()), nullptr);
  EXPECT_STREQ(instance_section_take(s.data()), "repeat D:\\Target");
  instance_section_clear(s.data());
  EXPECT_EQ(instance_section_take(s.data()), nullptr);
  EXPECT_EQ(instance_section_put(s.data(), "repeat"), INSTANCE_PUT_DONE);
  EXPECT_STREQ(instance_section_take(s.data()), "repeat");
}

TEST(InstanceSection, LongestTextFitsAndOneMoreByteIsRefused) {
  std::vector<unsigned char> s = section_bytes();
  instance_section_init(s.data(), 1, 0x8064);
  const std::string longest(INSTANCE_TEXT_MAX, 'x');
  EXPECT_EQ(instance_section_put(s.data(), (longest + "y").c_str()), INSTANCE_PUT_TOO_LONG);
  EXPECT_EQ(instance_section_length(s.data()), 0u);
  ASSERT_EQ(instance_section_put(s.data(), longest.c_str()), INSTANCE_PUT_DONE);
  EXPECT_EQ(instance_section_length(s.data()), 115u);
  EXPECT_EQ(instance_section_take(s.data()), longest);
}

// Lengths another process may have written: the receiver's zero goes at
// 12 + length, which must stay inside the 128 bytes.
struct LengthCase {
  uint32_t length;
  bool taken;
};
class SectionLength : public ::testing::TestWithParam<LengthCase> {};
TEST_P(SectionLength, ATextIsTakenOnlyWhenItsZeroFitsTheSection) {
  std::vector<unsigned char> s = section_bytes();
  instance_section_init(s.data(), 1, 0x8064);
  const uint32_t length = GetParam().length;
  s[8] = static_cast<unsigned char>(length);
  s[9] = static_cast<unsigned char>(length >> 8);
  s[10] = static_cast<unsigned char>(length >> 16);
  s[11] = static_cast<unsigned char>(length >> 24);
  const char* text = instance_section_take(s.data());
  if (GetParam().taken) {
    ASSERT_EQ(text, reinterpret_cast<const char*>(s.data() + 12));
    EXPECT_EQ(strlen(text), static_cast<size_t>(length));  // 0xAA bytes up to the receiver's zero
    EXPECT_EQ(s[12 + length], 0);
  } else {
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(instance_section_length(s.data()), 0u);  // dropped: the slot is free again
    for (int i = 12; i < INSTANCE_SECTION_SIZE; ++i) ASSERT_EQ(s[i], 0xAA) << i;
  }
}
const LengthCase kLengthCases[] = {
    {1, true}, {115, true}, {116, false}, {117, false}, {0x7FFFFFFF, false}, {0xFFFFFFFF, false},
};
INSTANTIATE_TEST_SUITE_P(Table, SectionLength, ::testing::ValuesIn(kLengthCases));

}  // namespace
