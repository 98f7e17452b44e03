#include "nstring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NocaseStrcmp, IsAnEqualityTestIgnoringAsciiCase) {
  EXPECT_EQ(nocase_strcmp("Alert", "aLERT"), 0);
  EXPECT_EQ(nocase_strcmp("ab", "abc"), 1);
  EXPECT_EQ(nocase_strcmp("abc", "ab"), 1);
  EXPECT_EQ(nocase_strcmp("a1", "A1"), 0);
  EXPECT_EQ(nocase_strcmp("", ""), 0);
  EXPECT_EQ(nocase_strcmp("b", "a"), 1);
  EXPECT_EQ(nocase_strcmp("[", "{"), 1);
}

TEST(Nstrlen, StopsAtAnyLineTerminator) {
  EXPECT_EQ(nstrlen("[ups]\r\n"), 5);
  EXPECT_EQ(nstrlen("ab\ncd"), 2);
  EXPECT_EQ(nstrlen(""), 0);
  EXPECT_EQ(nstrlen("abc"), 3);
}

TEST(Nstrcmp, TreatsEveryTerminatorAsEqual) {
  EXPECT_EQ(nstrcmp("abc\r", "abc\n"), 0);
  EXPECT_EQ(nstrcmp("abc", "abc\r\n"), 0);
  EXPECT_EQ(nstrcmp("abc", "abd"), -1);
  EXPECT_EQ(nstrcmp("ab\n", "abc"), '\n' - 'c');
  EXPECT_EQ(nstrcmp("abc", "ab"), 'c');
  EXPECT_EQ(nstrcmp("\xff", "a"), -1 - 'a'); // signed bytes
}

struct CopyCase {
  const char* line;
  int max;
  int expected;
  const char* copied;
};
class Nstrcpy : public ::testing::TestWithParam<CopyCase> {};
TEST_P(Nstrcpy, CopiesALineAndSaysWhenTheBufferFilled) {
  const CopyCase& c = GetParam();
  char buf[64];
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(nstrcpy(buf, c.line, c.max), c.expected);
  EXPECT_STREQ(buf, c.copied);
  EXPECT_EQ(buf[c.max], 'Z') << "wrote past max";
}
const CopyCase kCopyCases[] = {
    {"abc", 10, 3, "abc"},
    {"123456789", 10, 10, "123456789"},
    {"12345678901234567890", 10, 10, "123456789"},
    {"ab\r\ncd", 10, 2, "ab"},
    {"abc", 1, 1, ""},
    {"", 5, 0, ""},
};
INSTANTIATE_TEST_SUITE_P(Table, Nstrcpy, ::testing::ValuesIn(kCopyCases));

TEST(Cstrcpy, EndsOnlyAtNul) {
  char buf[16];
  EXPECT_EQ(cstrcpy(buf, "ab\r\ncd", 16), 6);
  EXPECT_STREQ(buf, "ab\r\ncd");
  EXPECT_EQ(cstrcpy(buf, "abcdef", 4), 4);
  EXPECT_STREQ(buf, "abc");
}

struct MaskCase {
  const char* text;
  const char* mask;
  int asize;
  int expected;
};
class Maskcmp : public ::testing::TestWithParam<MaskCase> {};
TEST_P(Maskcmp, TestsAWildcardPrefix) {
  const MaskCase& c = GetParam();
  EXPECT_EQ(maskcmp(c.text, c.mask, c.asize), c.expected) << c.text << " vs " << c.mask;
}
const MaskCase kMaskCases[] = {
    {"192.168.1.5", "192.168.*.5", 0, 0},
    {"192.168.1.5", "192.168.1.", 0, 0},
    {"192", "1920", 0, -1},
    {"192.1", "192.", 3, -1},
    {"192.1", "192.", 4, 0},
    {"abc", "", 0, 0},
    {"abc", "abd", 0, 'c' - 'd'},
    {"a\nc", "a*c", 0, -1},
    {"abc", "***", 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, Maskcmp, ::testing::ValuesIn(kMaskCases));

TEST(TrimStringBuf, TrimsIntoASeparateBufferOrInPlace) {
  char buf[] = "  ab c\t\n";
  char out[16];
  EXPECT_EQ(trim_string_buf(buf, out), out);
  EXPECT_STREQ(out, "ab c");
  EXPECT_STREQ(buf, "  ab c"); // the input is cut after its last non-blank

  char same[] = " \r x y \n";
  EXPECT_EQ(trim_string_buf(same, same), same);
  EXPECT_STREQ(same, "x y");

  char blanks[] = " \t\r\n";
  char empty[4] = "zz";
  EXPECT_STREQ(trim_string_buf(blanks, empty), "");

  char none[] = "abc";
  EXPECT_STREQ(trim_string_buf(none, none), "abc");
}

TEST(Hex2bin, DecodesPairsAndTakesOtherBytesAtTheirValue) {
  char bin[4] = {1, 1, 1, 1};
  hex2bin(bin, "0aFf", 4);
  EXPECT_EQ((unsigned char)bin[0], 0x0A);
  EXPECT_EQ((unsigned char)bin[1], 0xFF);
  EXPECT_EQ(bin[2], 1); // nothing beyond (hsize + 1) / 2
  hex2bin(bin, "zz", 2);
  EXPECT_EQ((unsigned char)bin[0], 0x1A);
  hex2bin(bin, "abc", 3);
  EXPECT_EQ((unsigned char)bin[0], 0xAB);
  EXPECT_EQ((unsigned char)bin[1], 0xC0);
}

TEST(Bin2hex, WritesTwoDigitsPerByteWithoutTerminator) {
  char hex[8];
  memset(hex, 'Z', sizeof hex);
  bin2hex(hex, "\x00\xab", 2);
  EXPECT_EQ(std::string(hex, 5), "00abZ");
  bin2HEX(hex, "\x00\xab\x7f", 3);
  EXPECT_EQ(std::string(hex, 7), "00AB7FZ");
}

struct DecodeCase {
  const char* text;
  std::string expected;
};
class DecodeHexString : public ::testing::TestWithParam<DecodeCase> {};
TEST_P(DecodeHexString, DecodesEscapesInPlace) {
  char buf[64];
  strcpy(buf, GetParam().text);
  int n = decode_hex_string(buf);
  EXPECT_EQ(n, (int)GetParam().expected.size());
  EXPECT_EQ(std::string(buf, n), GetParam().expected);
  EXPECT_EQ(buf[n], 0);
}
const DecodeCase kDecodeCases[] = {
    {"a\\x41b", "aAb"}, {"a\\x4", "a"},       {"\\X4a\\x4A", "JJ"}, {"\\x", ""},
    {"a\\y41", "a\\y41"}, {"\\x00z", std::string("\0z", 2)}, {"plain", "plain"},
    {"\\x41\\", "A\\"},
};
INSTANTIATE_TEST_SUITE_P(Table, DecodeHexString, ::testing::ValuesIn(kDecodeCases));

}  // namespace
