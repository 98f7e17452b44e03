#include "setup_script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "script_test_util.h"

using std::string;

// ---- find_line_text --------------------------------------------------------

struct FindCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const FindCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  string script;
  char separator;
  const char *text;
  int expected;
};

class FindLineText : public testing::TestWithParam<FindCase> {};

TEST_P(FindLineText, ReturnsThePositionAfterTheFirstLineStartMatch) {
  const FindCase &c = GetParam();
  // An exact-size copy with no terminator: a read past the end shows up under
  // the address sanitizer.
  std::vector<char> bytes(c.script.begin(), c.script.end());
  EXPECT_EQ(c.expected, find_line_text(bytes.data(), (int)bytes.size(), c.separator, c.text));
}

const FindCase kFindCases[] = {
    {"AtOffsetZero", "[run]\nx\n", '\n', "[run]", 5},
    {"AfterAnLf", "a\n[run]\n", '\n', "[run]", 7},
    {"NotInsideALine", "a[run]\n", '\n', "[run]", SCRIPT_NONE},
    {"AfterANul", string("a\0[run]\n", 8), '\0', "[run]", 7},
    {"NotAfterANulWhenLfIsTheSeparator", string("a\0[run]\n", 8), '\n', "[run]", SCRIPT_NONE},
    {"AsAPrefixOfTheLine", "[run] x\n", '\n', "[run]", 5},
    {"FirstOfTwo", "[run]\n1\n[run]\n2\n", '\n', "[run]", 5},
    {"CaseSensitively", "[RUN]\n", '\n', "[run]", SCRIPT_NONE},
    {"NotWhenTheTextRunsPastTheEnd", "x\n[ru", '\n', "[run]", SCRIPT_NONE},
    {"WhenTheTextEndsTheScript", "x\n[run]", '\n', "[run]", 7},
    {"BeforeAPartialMatchAtTheEnd", "x\n[run]\n[ru", '\n', "[run]", 7},
    {"NotInAnEmptyScript", "", '\n', "[run]", SCRIPT_NONE},
    {"NotAsALongerName", "[runner]\n", '\n', "[run]", SCRIPT_NONE},
};

INSTANTIATE_TEST_SUITE_P(Cases, FindLineText, testing::ValuesIn(kFindCases),
                         [](const testing::TestParamInfo<FindCase> &info) { return info.param.name; });

TEST(FindLineTextBounds, NeverLooksPastTheGivenLength) {
  // The bytes go on with a match, but the script is only three bytes long.
  const char bytes[] = "[ru" "n]\n";
  EXPECT_EQ(SCRIPT_NONE, find_line_text(bytes, 3, '\n', "[run]"));
  EXPECT_EQ(5, find_line_text(bytes, 5, '\n', "[run]"));
}

// ---- find_section ------------------------------------------------------------

struct SectionCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const SectionCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  string script;
  const char *suffix;
  const char *section;
  int number;
  const char *first_entry;  // nullptr: the section is not found
};

class FindSection : public testing::TestWithParam<SectionCase> {};

TEST_P(FindSection, FindsTheChosenVariantOfTheSection) {
  const SectionCase &c = GetParam();
  LoadedScript s(c.script, c.suffix);
  int found = find_section(s.get(), c.section, c.number);
  if (!c.first_entry) {
    EXPECT_EQ(SCRIPT_NONE, found);
    return;
  }
  ASSERT_NE(SCRIPT_NONE, found);
  int position = skip_header_line(s.get(), found);
  const char *entry = take_entry(s.get(), &position);
  ASSERT_NE(nullptr, entry);
  EXPECT_STREQ(c.first_entry, entry);
}

const SectionCase kSectionCases[] = {
    {"Plain", "[locale]\nL\n[install]\nI\n[]\n", "", "install", 0, "I"},
    {"LocalisedBeforePlain", "[install]\nI\n[install.zh]\nZ\n[]\n", "zh", "install", 0, "Z"},
    {"PlainWhenTheLocalisedOneIsMissing", "[install]\nI\n[]\n", "de", "install", 0, "I"},
    {"NoFallbackFromCountryToLanguage", "[install]\nI\n[install.zh]\nZ\n[]\n", "zh-CN", "install", 0, "I"},
    {"LanguageHeaderIsNotACountryHeader", "[install.zh-CN]\nC\n[install]\nI\n[]\n", "zh", "install", 0, "I"},
    {"LocalisedOneIgnoredWithoutSuffix", "[install.zh]\nZ\n[]\n", "", "install", 0, nullptr},
    {"Missing", "[run]\nR\n[]\n", "", "install", 0, nullptr},
    {"Bin64", "[bin_32]\nA\n[bin_64]\nB\n[]\n", "", "bin", 64, "B"},
    {"Bin32", "[bin_64]\nB\n[bin_32]\nA\n[]\n", "", "bin", 32, "A"},
    {"LocalisedBin", "[bin_64]\nB\n[bin_64.de]\nD\n[]\n", "de", "bin", 64, "D"},
    {"HeaderWithTrailingCharacters", "[run] x\nR\n[]\n", "", "run", 0, "R"},
    {"CrLfLines", "[run]\r\nR\r\n[]\r\n", "", "run", 0, "R"},
    {"CaseSensitively", "[Install]\nI\n[]\n", "", "install", 0, nullptr},
    {"NotIndented", " [install]\nI\n[]\n", "", "install", 0, nullptr},
    {"AfterANul", string("x\0[run]\nR\n[]\n", 12), "", "run", 0, "R"},
    {"FirstOfTwoEqualHeaders", "[run]\n1\n[run]\n2\n[]\n", "", "run", 0, "1"},
    {"NotALongerName", "[installer]\nX\n[install]\nI\n[]\n", "", "install", 0, "I"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FindSection, testing::ValuesIn(kSectionCases),
                         [](const testing::TestParamInfo<SectionCase> &info) { return info.param.name; });

TEST(FindSectionAfterReading, FindsAHeaderWhoseLineBreakWasConsumed) {
  LoadedScript s("[a]\r\nx\r\ny\r\n[run]\r\nR\r\n[]\r\n");
  int position = skip_header_line(s.get(), find_section(s.get(), "a", 0));
  int taken = 0;
  while (take_entry(s.get(), &position)) taken++;
  EXPECT_EQ(2, taken);
  // The LF before "[run]" is a NUL now.
  ASSERT_EQ('\0', s->data[find_line_text(s->data, s->length, '\0', "[run]") - 6]);
  position = skip_header_line(s.get(), find_section(s.get(), "run", 0));
  const char *entry = take_entry(s.get(), &position);
  ASSERT_NE(nullptr, entry);
  EXPECT_STREQ("R", entry);
}

TEST(FindSectionAfterReading, FindsALocalisedHeaderWhoseLineBreakWasConsumed) {
  LoadedScript s("[a]\nx\n[run.fr]\nR\n[]\n", "fr");
  int position = skip_header_line(s.get(), find_section(s.get(), "a", 0));
  while (take_entry(s.get(), &position)) {
  }
  position = skip_header_line(s.get(), find_section(s.get(), "run", 0));
  const char *entry = take_entry(s.get(), &position);
  ASSERT_NE(nullptr, entry);
  EXPECT_STREQ("R", entry);
}

// With a header written twice, which one counts depends on what was read
// before: a plain header is looked for after a consumed line end first, a
// localised one after a plain LF first.
struct RepeatCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const RepeatCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  const char *suffix;
  string script;
  const char *first_entry;
};

class FindRepeatedSection : public testing::TestWithParam<RepeatCase> {};

TEST_P(FindRepeatedSection, PrefersTheSeparatorOfItsKind) {
  const RepeatCase &c = GetParam();
  LoadedScript s(c.script, c.suffix);
  int position = skip_header_line(s.get(), find_section(s.get(), "a", 0));
  while (take_entry(s.get(), &position)) {
  }
  position = skip_header_line(s.get(), find_section(s.get(), "run", 0));
  const char *entry = take_entry(s.get(), &position);
  ASSERT_NE(nullptr, entry);
  EXPECT_STREQ(c.first_entry, entry);
}

const RepeatCase kRepeatCases[] = {
    {"PlainAfterAReadSection", "", "y\n[run]\n1\n[a]\nx\n[run]\n2\n[]\n", "2"},
    {"PlainWithNothingRead", "", "y\n[run]\n1\n[b]\nx\n[run]\n2\n[]\n", "1"},
    {"LocalisedAfterALineBreak", "de", "x\n[run.de]\n1\n[a]\nx\n[run.de]\n2\n[]\n", "1"},
    {"LocalisedOnlyAfterAReadSection", "de", "[a]\nx\n[run.de]\n2\n[]\n", "2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FindRepeatedSection, testing::ValuesIn(kRepeatCases),
                         [](const testing::TestParamInfo<RepeatCase> &info) { return info.param.name; });

// ---- take_line ---------------------------------------------------------------

struct TakeCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const TakeCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  string script;
  int position;
  int next;
  string after;  // the script's bytes after the call
};

class TakeLine : public testing::TestWithParam<TakeCase> {};

TEST_P(TakeLine, EndsTheLineInPlaceAndReturnsTheNextOne) {
  const TakeCase &c = GetParam();
  LoadedScript s(c.script);
  EXPECT_EQ(c.next, take_line(s.get(), c.position));
  EXPECT_EQ(c.after, string(s->data, s->length));
  // The byte behind the script stays the NUL that ends an unfinished line.
  EXPECT_EQ('\0', s->data[s->length]);
}

const TakeCase kTakeCases[] = {
    {"Lf", "ab\ncd", 0, 3, string("ab\0cd", 5)},
    {"CrLf", "ab\r\ncd", 0, 4, string("ab\0\0cd", 6)},
    {"NoLineEnd", "ab", 0, 2, "ab"},
    {"LoneCrIsNotALineEnd", "x\r", 0, 2, "x\r"},
    {"CrInsideTheLineStays", "a\rb\n", 0, 4, string("a\rb\0", 4)},
    {"EmptyLfLine", "\nx", 0, 1, string("\0x", 2)},
    {"EmptyCrLfLine", "\r\nx", 0, 2, string("\0\0x", 3)},
    {"SecondLineOnly", "ab\ncd\n", 3, 6, string("ab\ncd\0", 6)},
    {"AtTheEnd", "ab\n", 3, 3, "ab\n"},
    {"PastTheEnd", "ab\n", 9, 3, "ab\n"},
    {"EmptyScript", "", 0, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, TakeLine, testing::ValuesIn(kTakeCases),
                         [](const testing::TestParamInfo<TakeCase> &info) { return info.param.name; });

// ---- walking a section's entries -----------------------------------------------

struct WalkCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  string script;
  std::vector<string> entries;
};

class WalkSection : public testing::TestWithParam<WalkCase> {};

TEST_P(WalkSection, TakesEveryEntryUpToTheNextHeader) {
  const WalkCase &c = GetParam();
  LoadedScript s(c.script);
  int found = find_section(s.get(), "install", 0);
  ASSERT_NE(SCRIPT_NONE, found);
  int position = skip_header_line(s.get(), found);
  std::vector<string> entries;
  while (const char *entry = take_entry(s.get(), &position)) {
    ASSERT_LE(position, s->length);
    entries.push_back(entry);
  }
  EXPECT_EQ(c.entries, entries);
}

const WalkCase kWalkCases[] = {
    {"LfLines", "[install]\nA\nB\n[]\n", {"A", "B"}},
    {"CrLfLines", "[install]\r\nA\r\nB\r\n[]\r\n", {"A", "B"}},
    {"EmptySection", "[install]\n[run]\nR\n[]\n", {}},
    {"EmptyLinesAreEntries", "[install]\nA\n\nB\n[]\n", {"A", "", "B"}},
    {"NoClosingHeaderNoLastLineEnd", "[install]\nA\nB", {"A", "B"}},
    {"NoClosingHeader", "[install]\nA\n", {"A"}},
    {"HeaderIsTheLastLine", "[install]", {}},
    {"HeaderWithTrailingCharacters", "[install] junk\nA\n[]\n", {"A"}},
    {"AnyLineStartingWithABracketEndsIt", "[install]\nA\n[not a section\nB\n[]\n", {"A"}},
    {"BracketInsideALineDoesNot", "[install]\nA [1]\n[]\n", {"A [1]"}},
    {"NonAsciiLines", "[install]\necho \xC3\xA9t\xC3\xA9\n[]\n", {"echo \xC3\xA9t\xC3\xA9"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WalkSection, testing::ValuesIn(kWalkCases),
                         [](const testing::TestParamInfo<WalkCase> &info) { return info.param.name; });

TEST(WalkSectionTwice, FindsNothingMoreTheSecondTime) {
  LoadedScript s("[install]\nA\n[]\n");
  int position = skip_header_line(s.get(), find_section(s.get(), "install", 0));
  ASSERT_STREQ("A", take_entry(s.get(), &position));
  EXPECT_EQ(nullptr, take_entry(s.get(), &position));
  EXPECT_EQ(nullptr, take_entry(s.get(), &position));
}

// Every prefix of a script, read the way the setup program reads it, gives
// entries that lie inside the script and end before its end.
TEST(TruncatedScript, NeverYieldsAnEntryOutsideTheScript) {
  const string full =
      "[locale]\r\nTitle\r\nLabel\r\nC:\\App,0\r\nStart\r\nCancel\r\nCopying\r\n"
      "[install.de]\ncopy a b\n[install]\ncopy x y\n[run] z\nbin\\app.exe /q\n[]\n";
  for (size_t cut = 0; cut <= full.size(); cut++) {
    LoadedScript s(full.substr(0, cut), "de");
    for (const char *name : {"locale", "install", "run", "register"}) {
      int found = find_section(s.get(), name, 0);
      if (found == SCRIPT_NONE) continue;
      ASSERT_LE(found, s->length) << "cut " << cut;
      int position = skip_header_line(s.get(), found);
      while (const char *entry = take_entry(s.get(), &position)) {
        ASSERT_GE(entry, s->data);
        ASSERT_LE(entry + strlen(entry), s->data + s->length) << "cut " << cut << " " << name;
      }
    }
  }
}

TEST(LoadScript, KeepsTheBytesAndAddsANulBehindThem) {
  SETUP_SCRIPT script;
  ASSERT_EQ(1, setup_script_load(&script, "[x]\n[]", 6));
  EXPECT_EQ(6, script.length);
  EXPECT_EQ(0, memcmp(script.data, "[x]\n[]", 6));
  EXPECT_EQ('\0', script.data[6]);
  EXPECT_STREQ("", script.locale_suffix);
  setup_script_free(&script);
  EXPECT_EQ(nullptr, script.data);
  EXPECT_EQ(0, script.length);
}
