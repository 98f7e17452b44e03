#include "setup_entries.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "script_test_util.h"

using std::string;
using std::u16string;

// ---- parse_hex ---------------------------------------------------------------

struct HexCase {
  const char *text;
  uint32_t expected;
};

class ParseHex : public testing::TestWithParam<HexCase> {};

TEST_P(ParseHex, ReadsDigitsUntilTheFirstOther) {
  EXPECT_EQ(GetParam().expected, parse_hex(GetParam().text)) << GetParam().text;
}

const HexCase kHexCases[] = {
    {"1F", 0x1F},
    {"abc", 0xABC},
    {"AbC", 0xABC},
    {"", 0},
    {"0x10", 0},  // no prefix: the x ends the number after the 0
    {"10 20", 0x10},
    {"-5", 0},  // no sign
    {"fffffffff", 0xFFFFFFFF},
    {"123456789", 0x23456789},  // no overflow check: the last eight digits count
    {"g1", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseHex, testing::ValuesIn(kHexCases));

TEST(ParseHexAbsent, GivesZero) { EXPECT_EQ(0u, parse_hex(nullptr)); }

// ---- [register] lines -------------------------------------------------------------

struct RegisterCase {
  friend void PrintTo(const RegisterCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  string line;
  int parsed;
  // Only for parsed lines:
  int hive = 0;
  u16string key_path = u"";
  u16string value_name = u"";
  int is_dword = 0;
  uint32_t dword = 0;
  u16string text = u"";
};

class ParseRegisterLine : public testing::TestWithParam<RegisterCase> {};

TEST_P(ParseRegisterLine, SplitsHiveKeyValueAndData) {
  const RegisterCase &c = GetParam();
  std::vector<char> line(c.line.begin(), c.line.end());
  line.push_back(0);
  REGISTER_ENTRY entry;
  ASSERT_EQ(c.parsed, parse_register_line(line.data(), &entry));
  if (!c.parsed) return;
  EXPECT_EQ(c.hive, entry.hive);
  EXPECT_EQ(c.key_path, u16string(entry.key_path));
  EXPECT_EQ(c.value_name, u16string(entry.value_name));
  EXPECT_EQ(c.is_dword, entry.is_dword);
  if (c.is_dword)
    EXPECT_EQ(c.dword, entry.dword);
  else
    EXPECT_EQ(c.text, u16string(entry.text));
}

const string kLongText(ENTRY_TEXT_SIZE - 1, 'x');
const u16string kLongText16(ENTRY_TEXT_SIZE - 1, u'x');

const RegisterCase kRegisterCases[] = {
    {"Dword", "HKEY_LOCAL_MACHINE\\Software\\Example\\Level=DWORD:1F", 1, HIVE_LOCAL_MACHINE,
     u"Software\\Example", u"Level", 1, 31, u""},
    {"DefaultValue", "HKEY_CURRENT_USER\\Software\\Example\\=text", 1, HIVE_CURRENT_USER,
     u"Software\\Example", u"", 0, 0, u"text"},
    {"ClassesRoot", "HKEY_CLASSES_ROOT\\.ext\\Name=v", 1, HIVE_CLASSES_ROOT, u".ext", u"Name", 0, 0,
     u"v"},
    {"Users", "HKEY_USERS\\.DEFAULT\\K\\N=v", 1, HIVE_USERS, u".DEFAULT\\K", u"N", 0, 0, u"v"},
    {"DwordLowerCaseDigits", "HKEY_CURRENT_USER\\K\\N=DWORD:abc", 1, HIVE_CURRENT_USER, u"K", u"N",
     1, 0xABC, u""},
    {"DwordEmpty", "HKEY_CURRENT_USER\\K\\N=DWORD:", 1, HIVE_CURRENT_USER, u"K", u"N", 1, 0, u""},
    {"DwordWithPrefix", "HKEY_CURRENT_USER\\K\\N=DWORD:0x10", 1, HIVE_CURRENT_USER, u"K", u"N", 1,
     0, u""},
    {"LowerCaseDwordIsAString", "HKEY_CURRENT_USER\\K\\N=dword:10", 1, HIVE_CURRENT_USER, u"K",
     u"N", 0, 0, u"dword:10"},
    {"DataKeepsLaterEquals", "HKEY_CURRENT_USER\\K\\N=a=b=c", 1, HIVE_CURRENT_USER, u"K", u"N", 0,
     0, u"a=b=c"},
    {"BackslashesInDataDoNotCount", "HKEY_CURRENT_USER\\K\\N=C:\\dir\\x", 1, HIVE_CURRENT_USER,
     u"K", u"N", 0, 0, u"C:\\dir\\x"},
    {"EmptyString", "HKEY_CURRENT_USER\\K\\N=", 1, HIVE_CURRENT_USER, u"K", u"N", 0, 0, u""},
    {"EmptyKeyPath", "HKEY_CURRENT_USER\\\\N=v", 1, HIVE_CURRENT_USER, u"", u"N", 0, 0, u"v"},
    {"Utf8Texts", "HKEY_CURRENT_USER\\Caf\xc3\xa9\\N\xc3\xbc=\xe2\x82\xac", 1, HIVE_CURRENT_USER,
     u"Caf\u00e9", u"N\u00fc", 0, 0, u"\u20ac"},
    {"LongestText", "HKEY_CURRENT_USER\\K\\N=" + kLongText, 1, HIVE_CURRENT_USER, u"K", u"N", 0, 0,
     kLongText16},
    // Ignored lines.
    {"OneBackslash", "HKEY_CURRENT_USER\\Example=1", 0},
    {"NoBackslash", "HKEY_CURRENT_USER=1", 0},
    {"BackslashOnlyInData", "HKEY_CURRENT_USER=\\a\\b", 0},
    {"NoEquals", "HKEY_CURRENT_USER\\K\\N", 0},
    {"LowerCaseHive", "hkey_current_user\\K\\N=1", 0},
    {"ShortHive", "HKCU\\K\\N=1", 0},
    {"HivePrefix", "HKEY_CURRENT_USERS\\K\\N=1", 0},
    {"Empty", "", 0},
    {"DataTooLong", "HKEY_CURRENT_USER\\K\\N=" + kLongText + "x", 0},
    {"KeyTooLong", "HKEY_CURRENT_USER\\" + kLongText + "k\\N=v", 0},
    {"NameTooLong", "HKEY_CURRENT_USER\\K\\" + kLongText + "n=v", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseRegisterLine, testing::ValuesIn(kRegisterCases),
                         [](const testing::TestParamInfo<RegisterCase> &info) { return info.param.name; });

// ---- [shortcuts] lines ------------------------------------------------------------

struct ShortcutCase {
  friend void PrintTo(const ShortcutCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  string line;
  int parsed;
  // Only for parsed lines:
  u16string link = u"";
  u16string target = u"";
  u16string description = u"";
};

class ParseShortcutLine : public testing::TestWithParam<ShortcutCase> {};

TEST_P(ParseShortcutLine, SplitsNameTargetAndDescription) {
  const ShortcutCase &c = GetParam();
  SHORTCUT_ENTRY entry;
  ASSERT_EQ(c.parsed, parse_shortcut_line(c.line.c_str(), u"C:\\Target", &entry));
  if (!c.parsed) return;
  EXPECT_EQ(c.link, u16string(entry.name));
  EXPECT_EQ(c.target, u16string(entry.target));
  EXPECT_EQ(c.description, u16string(entry.description));
}

const ShortcutCase kShortcutCases[] = {
    {"Full", "App.lnk=bin\\App.exe;Starts the app", 1, u"App.lnk", u"C:\\Target\\bin\\App.exe",
     u"Starts the app"},
    {"NoDescription", "App.lnk=App.exe", 1, u"App.lnk", u"C:\\Target\\App.exe", u""},
    {"DescriptionKeepsLaterSemicolons", "A.lnk=a.exe;one;two", 1, u"A.lnk",
     u"C:\\Target\\a.exe", u"one;two"},
    {"TargetKeepsLaterEquals", "A.lnk=a=b.exe", 1, u"A.lnk", u"C:\\Target\\a=b.exe", u""},
    {"SubfolderName", "menu\\A.lnk=a.exe;d", 1, u"menu\\A.lnk", u"C:\\Target\\a.exe", u"d"},
    {"NoEquals", "App.lnk", 0},
    {"Empty", "", 0},
    {"NameTooLong", kLongText + "n=a.exe", 0},
    {"DescriptionTooLong", "A.lnk=a.exe;" + kLongText + "d", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseShortcutLine, testing::ValuesIn(kShortcutCases),
                         [](const testing::TestParamInfo<ShortcutCase> &info) { return info.param.name; });

// ---- [run] lines ------------------------------------------------------------------

struct RunCase {
  friend void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  string line;
  u16string program;
  u16string directory;
  int has_parameters;
  u16string parameters;
};

class ParseRunLine : public testing::TestWithParam<RunCase> {};

TEST_P(ParseRunLine, SplitsAtTheFirstSpaceBelowTheTarget) {
  const RunCase &c = GetParam();
  RUN_ENTRY entry;
  ASSERT_EQ(1, parse_run_line(c.line.c_str(), u"C:\\Target", &entry));
  EXPECT_EQ(c.program, u16string(entry.program));
  EXPECT_EQ(c.directory, u16string(entry.directory));
  EXPECT_EQ(c.has_parameters, entry.has_parameters);
  EXPECT_EQ(c.parameters, u16string(entry.parameters));
}

const RunCase kRunCases[] = {
    {"WithParameters", "bin\\App.exe /install", u"C:\\Target\\bin\\App.exe", u"C:\\Target\\bin", 1,
     u"/install"},
    {"WithoutParameters", "App.exe", u"C:\\Target\\App.exe", u"C:\\Target", 0, u""},
    // Everything after the first space: no word is lost.
    {"SeveralSpaces", "bin\\App.exe /a /b  c", u"C:\\Target\\bin\\App.exe", u"C:\\Target\\bin", 1,
     u"/a /b  c"},
    {"TrailingSpace", "App.exe ", u"C:\\Target\\App.exe", u"C:\\Target", 1, u""},
    // The target directory itself, which the shell opens as a folder.
    {"Empty", "", u"C:\\Target\\", u"C:\\Target", 0, u""},
    // Always below the target, even when written absolute.
    {"Absolute", "C:\\Windows\\notepad.exe", u"C:\\Target\\C:\\Windows\\notepad.exe",
     u"C:\\Target\\C:\\Windows", 0, u""},
    // Names no program, so nothing starts: the line is switched off.
    {"Hash", "#bin\\App.exe /x", u"C:\\Target\\#bin\\App.exe", u"C:\\Target\\#bin", 1, u"/x"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseRunLine, testing::ValuesIn(kRunCases),
                         [](const testing::TestParamInfo<RunCase> &info) { return info.param.name; });

TEST(ParseRunLineLimits, SkipsALineTooLongForItsBuffer) {
  RUN_ENTRY entry;
  EXPECT_EQ(1, parse_run_line(string(RUN_LINE_SIZE - 1, 'a').c_str(), u"C:\\T", &entry));
  EXPECT_EQ(0, parse_run_line(string(RUN_LINE_SIZE, 'a').c_str(), u"C:\\T", &entry));
}

// ---- walking the sections ------------------------------------------------------

// Every entry the reader for `section` takes, in order.
std::vector<string> entries(const string &script, const char *section) {
  LoadedScript s(script);
  int position = string(section) == "shortcuts" ? shortcut_entries(s.get())
                                                : section_entries(s.get(), section);
  std::vector<string> lines;
  if (position == SCRIPT_NONE) return {"<absent>"};
  for (char *line; (line = take_entry(s.get(), &position));) lines.push_back(line);
  return lines;
}

using Lines = std::vector<string>;

TEST(SectionEntries, TakesTheLinesUpToTheNextHeader) {
  EXPECT_EQ((Lines{"a", "b"}), entries("[register]\na\nb\n[run]\nc\n[]\n", "register"));
  EXPECT_EQ((Lines{"a", "", "b"}), entries("[run]\r\na\r\n\r\nb\r\n[]\r\n", "run"));
  EXPECT_EQ((Lines{"a"}), entries("[run] x\na\n[]\n", "run"));
  EXPECT_EQ((Lines{"<absent>"}), entries("[register]\na\n[]\n", "run"));
  EXPECT_EQ((Lines{}), entries("[run]\n[]\n", "run"));
}

TEST(ShortcutEntries, SkipOneCharacterAfterTheHeader) {
  EXPECT_EQ((Lines{"A.lnk=a", "B.lnk=b"}), entries("[shortcuts]\nA.lnk=a\nB.lnk=b\n[]\n", "shortcuts"));
  // After CR LF the first entry is the empty rest of the header line.
  EXPECT_EQ((Lines{"", "A.lnk=a"}), entries("[shortcuts]\r\nA.lnk=a\r\n[]\r\n", "shortcuts"));
  // The x is skipped; what follows it is the first entry.
  EXPECT_EQ((Lines{"A.lnk=a", "B.lnk=b"}), entries("[shortcuts]xA.lnk=a\nB.lnk=b\n[]\n", "shortcuts"));
  EXPECT_EQ((Lines{" y", "B.lnk=b"}), entries("[shortcuts]x y\nB.lnk=b\n[]\n", "shortcuts"));
  EXPECT_EQ((Lines{}), entries("[shortcuts]\n[]\n", "shortcuts"));
  EXPECT_EQ((Lines{}), entries("x\n[shortcuts]", "shortcuts"));
  EXPECT_EQ((Lines{"<absent>"}), entries("[run]\n[]\n", "shortcuts"));
}
