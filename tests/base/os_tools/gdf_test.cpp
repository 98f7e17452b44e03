#include "gdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The record as exactly `text.size()` heap bytes with nothing after them, so
// that ASan reports any read beyond the range an operation was given.
std::vector<char> exact(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

struct FormatCase {
  std::string record;
  int expected;
};
class GdfCheckFormat : public ::testing::TestWithParam<FormatCase> {};
TEST_P(GdfCheckFormat, ReturnsTheRecordLengthOrZero) {
  std::vector<char> buf = exact(GetParam().record);
  EXPECT_EQ(gdf_check_format(buf.data(), (int)buf.size()), GetParam().expected) << GetParam().record;
}
const FormatCase kFormatCases[] = {
    {"{uid:ABC123;alert:4;esxi:1;}", 28},
    {"{uid:ABC123;alert:4;esxi:1}", 0},
    {"{ uid : A\\ B ; alert : 68 ; }", 29},
    {"{uid:ABC\\:1;nest:{uid:zz;};list:[a,b];}", 39},
    {"{a=1;}", 6},
    {"{a:1;;}", 0},
    {"{a:1 2;}", 0},
    {"{a:[1 2];}", 0},
    {std::string("{a:\x01;}"), 0},
    {std::string("{a:\\\x01;}"), 7},  // an escaped control byte is allowed
    {"{}", 2},
    {"{ }", 3},
    {"{a:1;} {b:2;}", 6},
    {"{a;b:2;}", 8},
    {"{a:[];b:[,];c:[a,,b];d:[a,];e:[,a];}", 36},
    {"{a:[{x:1;},[y]];}", 17},
    {"{a:{};}", 7},
    {"{a:;}", 0},          // an empty value is no string
    {"{:1;}", 0},          // nor an empty name
    {"{a:1;", 0},          // truncated
    {"{a:1;]", 0},         // wrong closing kind
    {"{a:[1};]}", 0},
    {" {a:1;}", 0},        // no leading blank before the record
    {"", 0},
    {"{", 0},
    {"}", 0},
    {"{a:1\\", 0},         // lone escape at the end
    {"{a:1\\;}", 0},       // the escaped ';' belongs to the value
    {"{a:1\\;;}", 8},
    {"{a:x\"y;}", 8},
    {"{a\t:\r\n1 ;}", 10},
    {"{a:\xc3\xa9\x7f;}", 8},   // UTF-8 and DEL are plain bytes
    {"{a:1,2;}", 0},        // ',' is a delimiter outside sequences
    {"{a:[1,2]x;}", 0},
};
INSTANTIATE_TEST_SUITE_P(Table, GdfCheckFormat, ::testing::ValuesIn(kFormatCases));

std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth - 1; i++) s += "{a:";
  s += "{}";
  for (int i = 0; i < depth - 1; i++) s += ";}";
  return s;
}

TEST(GdfCheckFormat, Accepts127OpenBracketsButNot128) {
  std::string ok = nested(127);
  EXPECT_EQ(gdf_check_format(ok.data(), (int)ok.size()), (int)ok.size());
  std::string deep = nested(128);
  EXPECT_EQ(gdf_check_format(deep.data(), (int)deep.size()), 0);
  // Sequences count as well.
  std::string seq = "{a:" + std::string(126, '[') + std::string(126, ']') + ";}";
  EXPECT_EQ(gdf_check_format(seq.data(), (int)seq.size()), (int)seq.size());
  std::string seq2 = "{a:" + std::string(127, '[') + std::string(127, ']') + ";}";
  EXPECT_EQ(gdf_check_format(seq2.data(), (int)seq2.size()), 0);
}

TEST(GdfGrammar, RefusesToRecurseDeeperThanTheCapWhenCalledDirectly) {
  std::string deep = nested(100000);
  std::vector<char> buf = exact(deep);
  EXPECT_EQ(gdf_get_struct_length(buf.data(), (int)buf.size()), 0);
  std::string ok = nested(GDF_MAX_DEPTH);
  EXPECT_EQ(gdf_get_struct_length(ok.data(), (int)ok.size()), (int)ok.size());
  std::string seq = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(gdf_get_sequence_length(seq.data(), (int)seq.size()), 0);
}

struct ContentCase {
  std::string record;
  const char* field;
  int value_max;
  int expected;
  std::string content;
};
class GdfContent : public ::testing::TestWithParam<ContentCase> {};
TEST_P(GdfContent, ExtractsTheFieldsContent) {
  const ContentCase& c = GetParam();
  std::vector<char> buf = exact(c.record);
  std::vector<char> value(c.value_max > 0 ? c.value_max : 1, 'Z');
  value[0] = 'Z';
  int n = gdf_get_content_of_field(buf.data(), (int)buf.size(), c.field, value.data(), c.value_max);
  EXPECT_EQ(n, c.expected) << c.record << " / " << c.field;
  if (c.value_max > 0) {
    EXPECT_EQ(std::string(value.data()), c.content) << c.record << " / " << c.field;
  }
}
const ContentCase kContentCases[] = {
    {"{uid:ABC123;alert:4;esxi:1;}", "uid", 120, 6, "ABC123"},
    {"{uid:ABC123;alert:4;esxi:1;}", "alert", 120, 1, "4"},
    {"{uid:ABC123;alert:4;esxi:1;}", "esxi", 120, 1, "1"},
    {"{uid:ABC123;alert:4;esxi:1}", "esxi", 120, 1, "1"},
    {"{ uid : A\\ B ; alert : 68 ; }", "uid", 120, 3, "A B"},
    {"{ uid : A\\ B ; alert : 68 ; }", "alert", 120, 2, "68"},
    {"{uid:ABC\\:1;nest:{uid:zz;};list:[a,b];}", "uid", 120, 5, "ABC:1"},
    {"{uid:ABC\\:1;nest:{uid:zz;};list:[a,b];}", "nest", 120, 9, "{uid:zz;}"},
    {"{uid:ABC\\:1;nest:{uid:zz;};list:[a,b];}", "list", 120, 5, "[a,b]"},
    {"{nest:{uid:zz;};}", "uid", 120, 0, ""},  // nested fields are never seen
    {"{uid:1;uid:2;}", "uid", 120, 1, "1"},
    {"{uid:1;}", "Uid", 120, 0, ""},
    {"{uid:1;}", "ui", 120, 0, ""},
    {"{uid:1;}", "uidx", 120, 0, ""},
    {"{a;b:2;}", "a", 120, 0, ""},
    {"{a;b:2;}", "b", 120, 1, "2"},
    {"{a:12345;}", "a", 5, 0, ""},
    {"{a:12345;}", "a", 6, 5, "12345"},
    {"{a\\ b:x;}", "a\\ b", 120, 1, "x"},  // names compare raw, escapes included
    {"{a:x\\", "a", 120, 1, "x"},          // lone final escape contributes nothing
    {"{a:", "a", 120, 0, ""},
    {"{a", "a", 120, 0, ""},
    {"{x:[;];a:7;}", "a", 120, 1, "7"},    // ';' inside a sequence is jumped over
    {"{x:\\;;a:7;}", "a", 120, 1, "7"},
    {"{x:{a:1;};a:2;}", "a", 120, 1, "2"},
    {"{}", "a", 120, 0, ""},
    {"{;a:1;}", "a", 120, 0, ""},          // a zero-length name ends the search
};
INSTANTIATE_TEST_SUITE_P(Table, GdfContent, ::testing::ValuesIn(kContentCases));

TEST(GdfContent, MeasuresWithoutWritingWhenGivenNoRoom) {
  std::string rec = "{a:12345;}";
  char value[4] = "zz";
  EXPECT_EQ(gdf_get_content_of_field(rec.data(), (int)rec.size(), "a", value, 0), 5);
  EXPECT_STREQ(value, "zz");
  EXPECT_EQ(gdf_get_content_of_field(rec.data(), (int)rec.size(), "a", nullptr, 100), 5);
  std::string esc = "{a:x\\:y;}";
  EXPECT_EQ(gdf_get_content_of_field(esc.data(), (int)esc.size(), "a", nullptr, 0), 4); // raw length
}

TEST(GdfContent, LimitAppliesToTheRawLength) {
  std::string rec = "{a:x\\:y;}"; // raw 4, decoded 3
  char value[8];
  EXPECT_EQ(gdf_get_content_of_field(rec.data(), (int)rec.size(), "a", value, 4), 0);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(gdf_get_content_of_field(rec.data(), (int)rec.size(), "a", value, 5), 3);
  EXPECT_STREQ(value, "x:y");
}

TEST(GdfLookup, FieldPositionsPointAtNameAndValue) {
  std::string rec = "{a;b:2;}";
  EXPECT_EQ(gdf_get_value_of_field(rec.data(), (int)rec.size(), "a"), 2);
  EXPECT_EQ(gdf_get_name_of_field(rec.data(), (int)rec.size(), "b"), 3);
  EXPECT_EQ(gdf_get_value_of_field(rec.data(), (int)rec.size(), "b"), 5);
  std::string spaced = "{ k :  v ;}";
  EXPECT_EQ(gdf_get_name_of_field(spaced.data(), (int)spaced.size(), "k"), 2);
  EXPECT_EQ(gdf_get_value_of_field(spaced.data(), (int)spaced.size(), "k"), 7);
  std::string cut = "{k :";
  EXPECT_EQ(gdf_get_value_of_field(cut.data(), (int)cut.size(), "k"), 4); // bn: empty value
}

struct SeqCase {
  std::string seq;
  int n;
  int expected;
};
class GdfSequence : public ::testing::TestWithParam<SeqCase> {};
TEST_P(GdfSequence, FindsElementPositions) {
  std::vector<char> buf = exact(GetParam().seq);
  EXPECT_EQ(gdf_get_value_of_sequence(buf.data(), (int)buf.size(), GetParam().n), GetParam().expected)
      << GetParam().seq << " #" << GetParam().n;
}
const SeqCase kSeqCases[] = {
    {"[a,b,c]", 0, 1}, {"[a,b,c]", 1, 3}, {"[a,b,c]", 2, 5}, {"[a,b,c]", 3, 0},
    {"[a,]", 1, 3},    {"[a,]", 2, 0},    {"[]", 0, 0},      {"[,b]", 0, 1},
    {"[,b]", 1, 2},    {"[ {x:1;} , [y] ]", 1, 11},          {"[a,b", 1, 3},
    {"[a,b", 2, 0},    {"[a,;,c]", 2, 0}, {"[a", 0, 1},      {"[a,b]", -1, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, GdfSequence, ::testing::ValuesIn(kSeqCases));

TEST(GdfSequence, ExtractsElementContent) {
  std::string seq = "[a\\,b,{x:1;},]";
  char value[16];
  EXPECT_EQ(gdf_get_content_of_sequence(seq.data(), (int)seq.size(), 0, value, 16), 3);
  EXPECT_STREQ(value, "a,b");
  EXPECT_EQ(gdf_get_content_of_sequence(seq.data(), (int)seq.size(), 1, value, 16), 6);
  EXPECT_STREQ(value, "{x:1;}");
  EXPECT_EQ(gdf_get_content_of_sequence(seq.data(), (int)seq.size(), 2, value, 16), 0);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(gdf_get_content_of_sequence(seq.data(), (int)seq.size(), 3, value, 16), 0);
}

TEST(GdfScanners, MeasureStringsCompositesAndFields) {
  EXPECT_EQ(gdf_skip_blank(" \t\r\nx", 5), 4);
  EXPECT_EQ(gdf_skip_blank("   ", 3), 3);
  EXPECT_EQ(gdf_skip_string("ab;", 3), 2);
  EXPECT_EQ(gdf_skip_string("a\\;b;", 5), 4);
  EXPECT_EQ(gdf_skip_string(";", 1), 0);
  EXPECT_EQ(gdf_skip_string("ab", 2), 2);
  EXPECT_EQ(gdf_skip_string("ab\\", 3), 3);
  EXPECT_EQ(gdf_skip_string("a\x02;", 3), 0);
  EXPECT_EQ(gdf_skip_compose("{a:[1,2];}x", 11), 10);
  EXPECT_EQ(gdf_skip_compose("[a\\]]x", 6), 5);
  EXPECT_EQ(gdf_skip_compose("{[}]", 4), 4); // kinds are not matched
  EXPECT_EQ(gdf_skip_compose("{{}", 3), 3);
  EXPECT_EQ(gdf_get_value_length("[x]", 3), 3);
  EXPECT_EQ(gdf_get_value_length("xy z", 4), 2);
  EXPECT_EQ(gdf_skip_field("a:{b;c};d;", 10), 8);
  EXPECT_EQ(gdf_skip_field("a:b", 3), 3);
  EXPECT_EQ(gdf_get_field_length("a : 1 ;x", 8), 7);
  EXPECT_EQ(gdf_get_field_length("a", 1), 0);
}

struct CodecCase {
  std::string plain;
  std::string gdf;
  std::string xx;
  std::string json;
};
class GdfCodec : public ::testing::TestWithParam<CodecCase> {};
TEST_P(GdfCodec, EncodesAndDecodesBothWays) {
  const CodecCase& c = GetParam();
  std::vector<char> out(3 * c.plain.size() + 1, 'Z');
  int n = gdf_encode_string(c.plain.data(), (int)c.plain.size(), out.data());
  EXPECT_EQ(std::string(out.data(), n), c.gdf);
  EXPECT_EQ(out[n], 0);
  std::vector<char> back(c.gdf.size() + 1);
  n = gdf_decode_string(c.gdf.data(), (int)c.gdf.size(), back.data());
  EXPECT_EQ(std::string(back.data(), n), c.plain);

  n = gdf_encode_xx(c.plain.data(), (int)c.plain.size(), out.data());
  EXPECT_EQ(std::string(out.data(), n), c.xx);
  EXPECT_EQ(out[n], 0);
  back.assign(c.xx.size() + 1, 'Z');
  n = gdf_decode_xx(c.xx.data(), (int)c.xx.size(), back.data());
  EXPECT_EQ(std::string(back.data(), n), c.plain);

  n = json_encode_string(c.plain.data(), (int)c.plain.size(), out.data());
  EXPECT_EQ(std::string(out.data(), n), c.json);
}
const CodecCase kCodecCases[] = {
    {"a b:c;d\\e%f", "a\\ b\\:c\\;d\\\\e%f", "a%20b%3ac%3bd%5ce%25f", "a b:c;d\\e%f"},
    {"{x}[y],\t\r\n", "\\{x\\}\\[y\\]\\,\\\t\\\r\\\n", "%7bx%7d%5by%5d%2c%09%0d%0a", "{x}[y],\t\r\n"},
    {"say \"hi\"", "say\\ \"hi\"", "say%20\"hi\"", "say \\\"hi\\\""},
    {"", "", "", ""},
    {std::string("\x01\xff", 2), std::string("\x01\xff", 2), std::string("\x01\xff", 2), std::string("\x01\xff", 2)},
};
INSTANTIATE_TEST_SUITE_P(Table, GdfCodec, ::testing::ValuesIn(kCodecCases));

TEST(GdfCodec, DecodersHandleTruncatedEscapes) {
  char out[8];
  EXPECT_EQ(gdf_decode_string("ab\\", 3, out), 2);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(gdf_decode_xx("%41%4a%4A", 9, out), 3);
  EXPECT_STREQ(out, "AJJ");
  EXPECT_EQ(gdf_decode_xx("x%4", 3, out), 2);
  EXPECT_EQ(out[1], 0x40);
  EXPECT_EQ(gdf_decode_xx("%", 1, out), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(gdf_decode_xx("%zz", 3, out), 1);
  EXPECT_EQ((unsigned char)out[0], 0x1A);
}

struct EditCase {
  const char* op;
  std::string record;
  const char* field;
  const char* arg;
  std::string result;
};
class GdfEdit : public ::testing::TestWithParam<EditCase> {};
TEST_P(GdfEdit, EditsInPlaceAndReturnsTheNewLength) {
  const EditCase& c = GetParam();
  char buf[128];
  memset(buf, 'Z', sizeof buf);
  memcpy(buf, c.record.data(), c.record.size());
  int bn = (int)c.record.size(), n = -1;
  std::string op = c.op;
  if (op == "remove") n = gdf_remove_field(buf, bn, c.field);
  if (op == "name") n = gdf_change_field_name(buf, bn, c.field, c.arg);
  if (op == "value") n = gdf_change_field_value(buf, bn, c.field, c.arg);
  if (op == "insert") n = gdf_insert_data(buf, bn, c.arg);
  if (op == "append") n = gdf_append_data(buf, bn, c.arg);
  ASSERT_GE(n, 0);
  EXPECT_EQ(std::string(buf, n), c.result) << c.op << " " << c.record;
}
const EditCase kEditCases[] = {
    {"remove", "{a:1; b:2; c:3;}", "b", nullptr, "{a:1;  c:3;}"},
    {"remove", "{a:1; b:2; c:3;}", "x", nullptr, "{a:1; b:2; c:3;}"},
    {"remove", "{a:{x:1;} ;b:2;}", "a", nullptr, "{b:2;}"},
    {"remove", "{a;b:2;}", "a", nullptr, "{b:2;}"},
    {"remove", "{a:1", "a", nullptr, "{"},
    {"name", "{a:1;b:2;}", "b", "beta", "{a:1;beta:2;}"},
    {"name", "{a:1;}", "b", "beta", "{a:1;}"},
    {"value", "{a:1;b:2;}", "a", "100", "{a:100;b:2;}"},
    {"value", "{a:[1,2];b:2;}", "a", "x", "{a:x;b:2;}"},
    {"value", "{a;b:2;}", "a", "7", "{a:7;b:2;}"},
    {"value", "{a:1;}", "z", "7", "{a:1;}"},
    {"insert", "{a:1;}", nullptr, "z:0;", "{z:0;a:1;}"},
    {"insert", "x", nullptr, "z:0;", "x"},
    {"append", "{a:1;}", nullptr, "z:0;", "{a:1;z:0;}"},
    {"append", "{a:1;} tail", nullptr, "z:0;", "{a:1;z:0;} tail"},
    {"append", "{a:1;", nullptr, "z:0;", "{a:1;"},
};
INSTANTIATE_TEST_SUITE_P(Table, GdfEdit, ::testing::ValuesIn(kEditCases));

TEST(GdfCompact, DropsBlanksOutsideEscapesAndCutsTheTail) {
  char buf[] = "{ a : x\\ y ; } tail";
  EXPECT_EQ(gdf_compact(buf, (int)strlen(buf)), 9);
  EXPECT_STREQ(buf, "{a:x\\ y;}");
  char exact_fit[] = {'{', 'a', ':', '1', ';', '}'};
  EXPECT_EQ(gdf_compact(exact_fit, 6), 6); // no room for a NUL: none written
}

// Hostile texts: every operation stays inside the bytes it is given (the
// vectors hold exactly those bytes, so ASan sees any overrun).
TEST(GdfHostile, NoOperationReadsOutsideItsRange) {
  std::vector<std::string> texts = {
      "{",          "{a",       "{a:",     "{a:\\",     "{a\\",     "\\",        "{a:{",
      "{a:[",       "{a:[\\",   "{a:[,",   "[",         "[a,",      "[\\",       "{a:1;b",
      "{a;",        "{a:}",     "{]",      "{a:[}]",    "{{{{{{",   "}}}}",      "{a:\"",
      std::string("{a:\0;}", 6), std::string(1000, '{'), std::string(1000, '['),
      std::string(100000, '{'), "{" + std::string(100000, '[') + "x",
  };
  for (const std::string& t : texts) {
    std::vector<char> buf = exact(t);
    int bn = (int)buf.size();
    char value[120];
    EXPECT_EQ(gdf_check_format(buf.data(), bn), 0) << t.substr(0, 20);
    gdf_get_content_of_field(buf.data(), bn, "a", value, sizeof value);
    gdf_get_content_of_field(buf.data(), bn, "b", value, sizeof value);
    gdf_get_content_of_sequence(buf.data(), bn, 1, value, sizeof value);
    gdf_get_struct_length(buf.data(), bn);
    gdf_get_sequence_length(buf.data(), bn);
    for (int i = 0; i < bn && i < 64; i++) {
      gdf_skip_field(buf.data() + i, bn - i);
      gdf_get_value_length(buf.data() + i, bn - i);
      gdf_get_field_length(buf.data() + i, bn - i);
    }
  }
}

TEST(GdfHostile, DeepNestingCostsNoStackInLookups) {
  std::string deep = "{x:" + std::string(100000, '{') + std::string(100000, '}') + ";uid:9;}";
  char value[120];
  EXPECT_EQ(gdf_get_content_of_field(deep.data(), (int)deep.size(), "uid", value, sizeof value), 1);
  EXPECT_STREQ(value, "9");
  EXPECT_EQ(gdf_check_format(deep.data(), (int)deep.size()), 0);
}

}  // namespace
