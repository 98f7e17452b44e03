#include "parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct IntCase {
  const char* text;
  int pn;
  int expected;
};

class ParseInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseInt, ReadsTheSignAndDigitsUpToTheFirstOtherCharacter) {
  const IntCase& c = GetParam();
  EXPECT_EQ(parse_int_len(c.text, c.pn), c.expected) << c.text << " / " << c.pn;
  EXPECT_EQ(parse_long_long_len(c.text, c.pn), (long long)c.expected) << c.text;
}

const IntCase kIntCases[] = {
    {"42", 0, 42},       {"4213", 2, 42},   {"-17x", 0, -17}, {"12abc", 0, 12},
    {"-", 0, 0},         {"--5", 0, 0},     {"+7", 0, 7},     {" 5", 0, 0},
    {"", 0, 0},          {"123", -1, 0},    {"-5", 1, 0},     {"30 seconds", 0, 30},
    {"007", 0, 7},       {"9", 1, 9},       {"1-2", 0, 1},    {"2147483647", 0, 2147483647},
};
INSTANTIATE_TEST_SUITE_P(Table, ParseInt, ::testing::ValuesIn(kIntCases));

TEST(ParseNumbers, NullTextGivesZero) {
  EXPECT_EQ(parse_int_len(nullptr, 0), 0);
  EXPECT_EQ(parse_long_long_len(nullptr, 5), 0);
  EXPECT_EQ(parse_hex_len(nullptr, 0), 0u);
  EXPECT_EQ(parse_float_len(nullptr, 0), 0.0f);
  EXPECT_EQ(parse_kmg_len(nullptr, 0), 0);
}

TEST(ParseNumbers, OverflowWrapsInTheWidthOfTheResult) {
  EXPECT_EQ(parse_int_len("4294967297", 0), 1);             // 2^32 + 1
  EXPECT_EQ(parse_int_len("2147483648", 0), -2147483647 - 1); // 2^31
  EXPECT_EQ(parse_long_long_len("4294967297", 0), 4294967297LL);
  EXPECT_EQ(parse_long_long_len("18446744073709551617", 0), 1); // 2^64 + 1
  EXPECT_EQ(parse_hex_len("100000001", 0), 1u);
}

struct HexCase {
  const char* text;
  int pn;
  unsigned expected;
};
class ParseHex : public ::testing::TestWithParam<HexCase> {};
TEST_P(ParseHex, ReadsHexDigitsOfEitherCase) {
  EXPECT_EQ(parse_hex_len(GetParam().text, GetParam().pn), GetParam().expected) << GetParam().text;
}
const HexCase kHexCases[] = {
    {"1F", 0, 31}, {"ff00", 2, 255}, {"0x1F", 0, 0}, {"aBcD", 0, 0xabcd}, {"-1", 0, 0},
    {"FFFFFFFF", 0, 0xffffffffu}, {"12g4", 0, 0x12}, {"", 0, 0}, {"ff", -1, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, ParseHex, ::testing::ValuesIn(kHexCases));

struct FloatCase {
  const char* text;
  int pn;
  float expected;
};
class ParseFloat : public ::testing::TestWithParam<FloatCase> {};
TEST_P(ParseFloat, ReadsOneDotAndNoExponent) {
  EXPECT_FLOAT_EQ(parse_float_len(GetParam().text, GetParam().pn), GetParam().expected) << GetParam().text;
}
const FloatCase kFloatCases[] = {
    {"3.25", 0, 3.25f}, {".5", 0, 0.5f}, {"1.2.3", 0, 1.2f}, {"-2.", 0, -2.0f}, {"+1.5", 0, 1.5f},
    {"2e3", 0, 2.0f},   {"12.5", 2, 12.0f}, {"abc", 0, 0.0f}, {"-0.25x", 0, -0.25f},
};
INSTANTIATE_TEST_SUITE_P(Table, ParseFloat, ::testing::ValuesIn(kFloatCases));

TEST(ParseFloat, MinusZeroIsNegativeZero) {
  float z = parse_float_len("-0", 0);
  EXPECT_EQ(z, 0.0f);
  EXPECT_TRUE(std::signbit(z));
  EXPECT_FALSE(std::signbit(parse_float_len("0", 0)));
}

struct KmgCase {
  const char* text;
  int pn;
  int expected;
};
class ParseKmg : public ::testing::TestWithParam<KmgCase> {};
TEST_P(ParseKmg, AddsTheShiftOfEveryUnitLetter) {
  EXPECT_EQ(parse_kmg_len(GetParam().text, GetParam().pn), GetParam().expected) << GetParam().text;
}
const KmgCase kKmgCases[] = {
    {"64k", 0, 10}, {"2M", 0, 20}, {"1G", 0, 30}, {"100", 0, 0}, {"kk", 0, 20},
    {"16MB", 0, 20}, {"1k1m", 2, 10}, {"gMk", 0, 60},
};
INSTANTIATE_TEST_SUITE_P(Table, ParseKmg, ::testing::ValuesIn(kKmgCases));

TEST(AfterString, FindsTheFirstOccurrenceAndReturnsThePointerPastIt) {
  char text[] = "abcabc";
  EXPECT_EQ(after_string(text, 6, "bc", 0), text + 3);
  EXPECT_EQ(after_string(text, 6, "bcX", 2), text + 3);
  EXPECT_EQ(after_string(text, 6, "cab", 0), text + 5);
  EXPECT_EQ(after_string(text, 6, "", 0), text);
  EXPECT_EQ(after_string(text, 6, "abd", 0), nullptr);
  EXPECT_EQ(after_string(text, 6, "BC", 0), nullptr);
  // The pattern must fit inside `an`, even if the bytes beyond would match.
  EXPECT_EQ(after_string(text, 4, "bc", 0), text + 3);
  EXPECT_EQ(after_string(text, 5, "abc", 0), text + 3);
  EXPECT_EQ(after_string(text, 2, "abc", 0), nullptr);
}

TEST(AfterHString, MatchesOnlyAtTheStartOrAfterTheHeadCharacter) {
  char a[] = "x\n[ups]";
  EXPECT_EQ(after_hstring(a, 7, '\n', "[ups]", 0), a + 7);
  char b[] = "x [ups]";
  EXPECT_EQ(after_hstring(b, 7, '\n', "[ups]", 0), nullptr);
  char c[] = "[ups]\nx";
  EXPECT_EQ(after_hstring(c, 7, '\n', "[ups]", 0), c + 5);
  char d[] = "a[u] [u]";
  EXPECT_EQ(after_hstring(d, 8, ' ', "[u]", 0), d + 8);
}

TEST(LineScanners, FindNewlinesSpacesAndEmptyLines) {
  EXPECT_EQ(lookup_space("ab\tc", 4), 2);
  EXPECT_EQ(lookup_space("abc", 3), -1);
  EXPECT_EQ(lookup_space("abc ", 3), -1);
  EXPECT_EQ(lookup_newline("ab\ncd", 5), 2);
  EXPECT_EQ(lookup_newline("abcd\n", 4), -1);
  EXPECT_EQ(lookup_blankline("\nabc", 4), 0);
  EXPECT_EQ(lookup_blankline("\r\nabc", 5), 1);
  EXPECT_EQ(lookup_blankline("a\r\n\r\nb", 6), 4);
  EXPECT_EQ(lookup_blankline("a\nb\nc\n", 6), -1);
  EXPECT_EQ(lookup_blankline("a\n \nb", 5), -1); // a space is visible
  char t[] = "head\nx\n\nbody";
  EXPECT_EQ(after_newline(t, 12), t + 5);
  EXPECT_EQ(after_blankline(t, 12), t + 8);
  EXPECT_EQ(after_newline(t, 4), nullptr);
  EXPECT_EQ(after_blankline(t, 7), nullptr);
}

TEST(AfterSpace, SkipsSpacesAndTabsOnly) {
  char a[] = " \t x";
  EXPECT_EQ(after_space(a), a + 3);
  char b[] = "\nx";
  EXPECT_EQ(after_space(b), b);
  char c[] = "  ";
  EXPECT_EQ(after_space(c), c + 2);
}

struct HeadlineCase {
  const char* text;
  int expected;
};
class HttpHeadlineEnd : public ::testing::TestWithParam<HeadlineCase> {};
TEST_P(HttpHeadlineEnd, FindsTheEndOfAFoldedHeaderLine) {
  // A heap copy of exactly the text and its NUL lets ASan catch any read past it.
  std::string s = GetParam().text;
  std::vector<char> copy(s.begin(), s.end());
  copy.push_back(0);
  EXPECT_EQ(http_headline_end(copy.data()), GetParam().expected) << s;
}
const HeadlineCase kHeadlineCases[] = {
    {"Host: a\r\nX: b", 8}, {"A: 1\n 2\n\t3\nB: 4", 10}, {"A: 1\n", 4},
    {"A: 1\n ", -1},        {"no line end", -1},         {"", -1},
    {"\n", 0},
};
INSTANTIATE_TEST_SUITE_P(Table, HttpHeadlineEnd, ::testing::ValuesIn(kHeadlineCases));

TEST(NoCaseCmp, IgnoresAsciiLetterCaseOnly) {
  EXPECT_EQ(no_case_cmp('a', 'A'), 0);
  EXPECT_EQ(no_case_cmp('A', 'a'), 0);
  EXPECT_EQ(no_case_cmp('z', 'Z'), 0);
  EXPECT_NE(no_case_cmp('[', '{'), 0);
  EXPECT_NE(no_case_cmp('@', '`'), 0);
  EXPECT_EQ(no_case_cmp('a', 'b'), -1);
}

TEST(HttpAfterString, MatchesIgnoringCaseWithinTheLength) {
  char a[] = "Content-Length: 5";
  EXPECT_EQ(http_after_string(a, 17, "content-length:"), a + 15);
  EXPECT_EQ(http_after_string(a, 17, "LENGTH"), a + 14);
  EXPECT_EQ(http_after_string(a, 10, "length"), nullptr); // runs past `an`
  EXPECT_EQ(http_after_string(a, 17, "type"), nullptr);
  EXPECT_EQ(http_after_string(a, 0, ""), nullptr);
}

TEST(ReplaceString, GrowsShrinksAndDeletesInPlace) {
  char buf[32] = "abcdef";
  EXPECT_EQ(replace_string(buf, 6, 1, 2, "XYZ", 3), 7);
  EXPECT_EQ(std::string(buf, 7), "aXYZdef");
  EXPECT_EQ(replace_string(buf, 7, 1, 3, "Q", 1), 5);
  EXPECT_EQ(std::string(buf, 5), "aQdef");
  EXPECT_EQ(replace_string(buf, 5, 0, 2, nullptr, 4), 3);
  EXPECT_EQ(std::string(buf, 3), "def");
  EXPECT_EQ(replace_string(buf, 3, 3, 0, "gh", 2), 5);
  EXPECT_EQ(std::string(buf, 5), "defgh");
  EXPECT_EQ(replace_string(buf, 5, 2, 1, "x", 0), 4);
  EXPECT_EQ(std::string(buf, 4), "degh");
}

}  // namespace
