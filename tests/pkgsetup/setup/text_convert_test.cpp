#include "text_convert.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using std::string;
using std::u16string;

// ---- utf8_to_utf16 -------------------------------------------------------------

struct DecodeCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  const char *utf8;
  u16string expected;
};

class Utf8ToUtf16 : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8ToUtf16, DecodesOneUnitPerSequenceAndDropsBrokenOnes) {
  const DecodeCase &c = GetParam();
  char16_t out[64];
  int written = utf8_to_utf16(c.utf8, out, 64);
  EXPECT_EQ(c.expected, u16string(out));
  EXPECT_EQ((int)c.expected.size(), written);
}

const DecodeCase kDecodeCases[] = {
    {"Empty", "", u""},
    {"Absent", nullptr, u""},
    {"Ascii", "set Desktop", u"set Desktop"},
    {"TwoBytes", "caf\xC3\xA9", u"caf\u00E9"},
    {"ThreeBytes", "\xE5\xAE\x89\xE8\xA3\x85", u"\u5B89\u88C5"},
    {"FourBytesKeepTheLow16Bits", "\xF0\x9F\x98\x80", u"\xF600"},
    {"BrokenSequenceRereadsTheByte", "\xC3\x41", u"A"},
    {"StrayContinuationByte", "\x80\x41\xBF", u"A"},
    {"FeAndFfAreDropped", "\xFE\x41\xFF", u"A"},
    {"TruncatedAtTheEnd", "A\xE4\xB8", u"A"},
    {"TruncatedBeforeAnotherLead", "\xE4\xB8\xC3\xA9", u"\u00E9"},
    {"BrokenInTheMiddle", "\xE4\x41\xB8", u"A"},
    {"LowBitsZeroStoresNothing", "\xF0\x90\x80\x80X", u"X"},
    {"OverlongNulStoresNothing", "\xC0\x80X", u"X"},
    {"FiveByteSequence", "\xF8\x80\x80\x81\x82", u"B"},
    {"SixByteSequence", "\xFC\x80\x80\x80\x81\x82", u"B"},
    {"EncodedSurrogateIsKept", "\xED\xA0\xBD", u"\xD83D"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToUtf16, testing::ValuesIn(kDecodeCases),
                         [](const testing::TestParamInfo<DecodeCase> &info) { return info.param.name; });

// ---- utf16_to_utf8 -------------------------------------------------------------

struct EncodeCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const EncodeCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  u16string utf16;
  string expected;
};

class Utf16ToUtf8 : public testing::TestWithParam<EncodeCase> {};

TEST_P(Utf16ToUtf8, EncodesEachUnitOnItsOwn) {
  const EncodeCase &c = GetParam();
  char out[64];
  int written = utf16_to_utf8(c.utf16.c_str(), out, 64);
  EXPECT_EQ(c.expected, string(out));
  EXPECT_EQ((int)c.expected.size(), written);
}

const EncodeCase kEncodeCases[] = {
    {"Empty", u"", ""},
    {"Ascii", u"zh-CN", "zh-CN"},
    {"LastOneByte", u"\x7F", "\x7F"},
    {"FirstTwoBytes", u"\x80", "\xC2\x80"},
    {"LastTwoBytes", u"\u07FF", "\xDF\xBF"},
    {"FirstThreeBytes", u"\u0800", "\xE0\xA0\x80"},
    {"LastThreeBytes", u"\xFFFF", "\xEF\xBF\xBF"},
    {"SurrogatesOneByOne", u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},
    {"Mixed", u"a\u00E9\u4E2D", "a\xC3\xA9\xE4\xB8\xAD"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Utf16ToUtf8, testing::ValuesIn(kEncodeCases),
                         [](const testing::TestParamInfo<EncodeCase> &info) { return info.param.name; });

TEST(Utf16ToUtf8Absent, GivesAnEmptyResult) {
  char out[4] = "xyz";
  EXPECT_EQ(0, utf16_to_utf8(nullptr, out, 4));
  EXPECT_STREQ("", out);
}

TEST(Utf8RoundTrip, KeepsEveryUnitOutsideTheSurrogates) {
  for (unsigned unit = 1; unit <= 0xFFFF; unit++) {
    if (unit >= 0xD800 && unit <= 0xDFFF) continue;
    char16_t in[2] = {(char16_t)unit, 0};
    char utf8[8];
    char16_t back[4];
    utf16_to_utf8(in, utf8, 8);
    ASSERT_EQ(1, utf8_to_utf16(utf8, back, 4)) << unit;
    ASSERT_EQ(in[0], back[0]) << unit;
  }
}

// ---- results that do not fit -------------------------------------------------------

TEST(ConversionCapacity, CutsUtf16AtTheBufferAndEndsIt) {
  char16_t out[3] = {u'x', u'x', u'x'};
  EXPECT_EQ(2, utf8_to_utf16("abc", out, 3));
  EXPECT_EQ(u16string(u"ab"), u16string(out));
}

TEST(ConversionCapacity, NeverSplitsAUtf8Sequence) {
  char out[4];
  EXPECT_EQ(1, utf16_to_utf8(u"a\u00E9", out, 3));
  EXPECT_STREQ("a", out);
  EXPECT_EQ(3, utf16_to_utf8(u"a\u00E9", out, 4));
  EXPECT_STREQ("a\xC3\xA9", out);
}

TEST(ConversionCapacity, OneUnitHoldsOnlyTheNul) {
  char16_t wide[1] = {u'x'};
  char narrow[1] = {'x'};
  EXPECT_EQ(0, utf8_to_utf16("abc", wide, 1));
  EXPECT_EQ(0, wide[0]);
  EXPECT_EQ(0, utf16_to_utf8(u"abc", narrow, 1));
  EXPECT_EQ(0, narrow[0]);
  narrow[0] = 'x';
  EXPECT_EQ(0, utf8_to_oem("abc", narrow, 1));
  EXPECT_EQ(0, narrow[0]);
}

TEST(ConversionCapacity, NoBufferWritesNothing) {
  char16_t wide[1] = {u'x'};
  char narrow[1] = {'x'};
  EXPECT_EQ(0, utf8_to_utf16("abc", wide, 0));
  EXPECT_EQ(u'x', wide[0]);
  EXPECT_EQ(0, utf16_to_utf8(u"abc", narrow, 0));
  EXPECT_EQ(0, utf16_to_oem(u"abc", narrow, 0));
  EXPECT_EQ(0, utf8_to_oem("abc", narrow, 0));
  EXPECT_EQ('x', narrow[0]);
}

// ---- the OEM code page ------------------------------------------------------------
// Expected bytes are code page 437's: the native OEM page, and the OEM page
// of Windows (and Wine) in an English locale.

struct OemCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const OemCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  const char *utf8;
  string expected;
};

class ToOem : public testing::TestWithParam<OemCase> {};

TEST_P(ToOem, ConvertsUtf8AndUtf16Alike) {
  const OemCase &c = GetParam();
  char out[64];
  EXPECT_EQ((int)c.expected.size(), utf8_to_oem(c.utf8, out, 64));
  EXPECT_EQ(c.expected, string(out));

  char16_t wide[64];
  utf8_to_utf16(c.utf8, wide, 64);
  EXPECT_EQ((int)c.expected.size(), utf16_to_oem(wide, out, 64));
  EXPECT_EQ(c.expected, string(out));
}

const OemCase kOemCases[] = {
    {"Empty", "", ""},
    {"Ascii", "set_system_directory_here", "set_system_directory_here"},
    {"AsciiCommandLine", "copy /y \"a b\" c:\\x", "copy /y \"a b\" c:\\x"},
    {"LatinLetters", "caf\xC3\xA9 \xC3\xBC\xC3\x9F", "caf\x82 \x81\xE1"},
    {"PoundSign", "\xC2\xA3", "\x9C"},
    {"BoxDrawing", "\xE2\x95\x90\xE2\x96\x88", "\xCD\xDB"},
    {"GreekInThePage", "\xCE\xA3\xCF\x80", "\xE4\xE3"},
    {"CjkOutsideThePage", "\xE4\xB8\xAD", "?"},
    {"InvalidUtf8IsDropped", "A\xC3", "A"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToOem, testing::ValuesIn(kOemCases),
                         [](const testing::TestParamInfo<OemCase> &info) { return info.param.name; });

TEST(ToOemOutsideThePage, GivesOnlyDefaultCharactersForAnEmoji) {
  char out[16];
  int written = utf16_to_oem(u"\xD83D\xDE00", out, 16);
  ASSERT_GE(written, 1);
  EXPECT_EQ(string(written, '?'), string(out));
}

TEST(ToOemAbsent, GivesAnEmptyResult) {
  char out[4] = "xyz";
  EXPECT_EQ(0, utf16_to_oem(nullptr, out, 4));
  EXPECT_STREQ("", out);
  out[0] = 'x';
  EXPECT_EQ(0, utf8_to_oem(nullptr, out, 4));
  EXPECT_STREQ("", out);
}

TEST(ToOemCapacity, CutsAtAWholeCharacter) {
  char out[3];
  EXPECT_EQ(2, utf8_to_oem("\xC3\xA9\xC3\xA9\xC3\xA9", out, 3));
  EXPECT_EQ(string("\x82\x82"), string(out));
}

TEST(ToOemLongLine, ConvertsABatchLineOfTheFullLength) {
  string line(1023, 'x');
  line += "\xC3\xA9";  // one character beyond 1023 bytes is cut
  char out[1024];
  EXPECT_EQ(1023, utf8_to_oem(line.c_str(), out, 1024));
  EXPECT_EQ(string(1023, 'x'), string(out));
}
