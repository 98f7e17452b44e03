#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>

#include "package.h"
#include "package_writer.h"
#include "test_support.h"

namespace {

// A small valid package: a deflatable script, a directory and two files.
void fill(PackageBuilder* p) {
  p->script(repetitive_bytes(3000));
  p->dir("bin");
  p->file("a.txt", repetitive_bytes(5000), true, package_time(2014, 10, 20, 0, 0, 0, 0));
  p->file("b.bin", random_bytes(3000, 1), false, package_time(2014, 10, 20, 0, 0, 0, 0));
  p->up();
  p->end();
}

TEST(CheckPackage, AFileOfExactlyTheStubHasNoPackage) {
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.at("stub.exe"), PackageBuilder::stub()));
  PACKAGE_INFO info;
  EXPECT_EQ(check_package(dir.at("stub.exe").c_str(), &info), PACKAGE_NONE);
  EXPECT_EQ(info.script, nullptr);
}

TEST(CheckPackage, AMissingFileHasNoPackage) {
  ScratchDir dir;
  PACKAGE_INFO info;
  EXPECT_EQ(check_package(dir.at("absent.exe").c_str(), &info), PACKAGE_NONE);
}

TEST(CheckPackage, FilesShorterThanStubAndDigestAreCorrupted) {
  ScratchDir dir;
  for (size_t extra : {size_t{1}, size_t{19}}) {
    Bytes bytes = PackageBuilder::stub();
    bytes.resize(bytes.size() + extra, 0);
    ASSERT_TRUE(write_file(dir.at("short.exe"), bytes));
    PACKAGE_INFO info;
    EXPECT_EQ(check_package(dir.at("short.exe").c_str(), &info), PACKAGE_CORRUPTED) << extra;
  }
  ASSERT_TRUE(write_file(dir.at("tiny.exe"), text_bytes("MZ")));
  PACKAGE_INFO info;
  EXPECT_EQ(check_package(dir.at("tiny.exe").c_str(), &info), PACKAGE_CORRUPTED);
}

struct BlockLevelCase {
  const char* name;
  int script_level;
};

const BlockLevelCase kBlockLevels[] = {
    {"StoredScriptBlock", PACKAGE_STORE},
    {"DeflatedScriptBlock", 9},
};

class CheckValidPackage : public testing::TestWithParam<BlockLevelCase> {};

TEST_P(CheckValidPackage, ReturnsTheScriptAndTheOffsetBehindItsStoredBytes) {
  ScratchDir dir;
  PackageBuilder p;
  fill(&p);
  p.script_level(GetParam().script_level);
  const Bytes script = repetitive_bytes(3000);
  ASSERT_TRUE(p.write(dir.at("setup.exe")));
  const Bytes file = read_file(dir.at("setup.exe"));
  // The flag byte tells which form was written.
  EXPECT_EQ(file[PACKAGE_SCRIPT_OFFSET] != 0, GetParam().script_level != PACKAGE_STORE);

  PACKAGE_INFO info;
  ASSERT_EQ(check_package(dir.at("setup.exe").c_str(), &info), PACKAGE_VALID);
  EXPECT_EQ(Bytes(info.script, info.script + info.script_length), script);
  const uint32_t stored = package_u32(file.data() + PACKAGE_SCRIPT_OFFSET + 1);
  EXPECT_EQ(info.tree_offset, PACKAGE_SCRIPT_OFFSET + 5 + static_cast<int64_t>(stored));
  EXPECT_EQ(info.tree_offset, p.expected_tree_offset());
  package_info_free(&info);
  EXPECT_EQ(info.script, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckValidPackage, testing::ValuesIn(kBlockLevels),
                         [](const auto& info) { return std::string(info.param.name); });

struct RegionCase {
  const char* name;
  // Offset of the byte to change, from the file's bytes and the builder.
  int64_t (*where)(const Bytes& file, const PackageBuilder& p);
};

int64_t tree_offset_of(const Bytes& file) {
  return PACKAGE_SCRIPT_OFFSET + 5 + package_u32(file.data() + PACKAGE_SCRIPT_OFFSET + 1);
}
int64_t data_length_offset_of(const Bytes& file) {
  const int64_t tree = tree_offset_of(file);
  return tree + 5 + package_u32(file.data() + tree + 1);
}

const RegionCase kRegions[] = {
    {"FirstStubByte", [](const Bytes&, const PackageBuilder&) -> int64_t { return 0; }},
    {"LastStubByte", [](const Bytes&, const PackageBuilder&) -> int64_t { return STUB_SIZE - 1; }},
    {"FirstDigestByte", [](const Bytes&, const PackageBuilder&) -> int64_t { return STUB_SIZE; }},
    {"LastDigestByte", [](const Bytes&, const PackageBuilder&) -> int64_t { return STUB_SIZE + 19; }},
    {"ScriptFlag", [](const Bytes&, const PackageBuilder&) -> int64_t { return PACKAGE_SCRIPT_OFFSET; }},
    {"ScriptSize", [](const Bytes&, const PackageBuilder&) -> int64_t { return PACKAGE_SCRIPT_OFFSET + 1; }},
    {"ScriptBytes", [](const Bytes&, const PackageBuilder&) -> int64_t { return PACKAGE_SCRIPT_OFFSET + 7; }},
    {"TreeFlag", [](const Bytes& f, const PackageBuilder&) { return tree_offset_of(f); }},
    {"TreeBytes", [](const Bytes& f, const PackageBuilder&) { return tree_offset_of(f) + 6; }},
    {"DataAreaLength", [](const Bytes& f, const PackageBuilder&) { return data_length_offset_of(f); }},
    {"FirstDataByte", [](const Bytes& f, const PackageBuilder&) { return data_length_offset_of(f) + 4; }},
    {"LastDataByte", [](const Bytes& f, const PackageBuilder&) { return static_cast<int64_t>(f.size()) - 1; }},
};

class DigestMismatch : public testing::TestWithParam<RegionCase> {};

TEST_P(DigestMismatch, OneChangedByteMakesThePackageCorrupted) {
  ScratchDir dir;
  PackageBuilder p;
  fill(&p);
  ASSERT_TRUE(p.write(dir.at("setup.exe")));
  Bytes file = read_file(dir.at("setup.exe"));
  PACKAGE_INFO info;
  ASSERT_EQ(check_package(dir.at("setup.exe").c_str(), &info), PACKAGE_VALID);
  package_info_free(&info);

  const int64_t at = GetParam().where(file, p);
  ASSERT_GE(at, 0);
  ASSERT_LT(at, static_cast<int64_t>(file.size()));
  file[static_cast<size_t>(at)] ^= 0x01;
  ASSERT_TRUE(write_file(dir.at("changed.exe"), file));
  EXPECT_EQ(check_package(dir.at("changed.exe").c_str(), &info), PACKAGE_CORRUPTED);
  EXPECT_EQ(info.script, nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryRegion, DigestMismatch, testing::ValuesIn(kRegions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckPackage, ADigestOverAnotherBannerIsCorrupted) {
  ScratchDir dir;
  PackageBuilder p;
  fill(&p);
  ASSERT_TRUE(p.write(dir.at("setup.exe")));
  Bytes file = read_file(dir.at("setup.exe"));
  ASSERT_TRUE(redigest(&file, PACKAGE_BANNER));  // the same banner reproduces the file
  ASSERT_EQ(file, read_file(dir.at("setup.exe")));
  ASSERT_TRUE(redigest(&file, "pkgsetup package v1 | SHA-1 integrity banner | keep as iS"));
  ASSERT_TRUE(write_file(dir.at("other.exe"), file));
  PACKAGE_INFO info;
  EXPECT_EQ(check_package(dir.at("other.exe").c_str(), &info), PACKAGE_CORRUPTED);
}

TEST(CheckPackage, AScriptFrameLongerThanTheFileIsCorruptedEvenWithAMatchingDigest) {
  ScratchDir dir;
  PackageBuilder p;
  fill(&p);
  ASSERT_TRUE(p.write(dir.at("setup.exe")));
  Bytes file = read_file(dir.at("setup.exe"));
  for (uint32_t size : {0xFFFFFFFFu, static_cast<uint32_t>(file.size())}) {
    for (int i = 0; i < 4; i++) file[PACKAGE_SCRIPT_OFFSET + 1 + i] = static_cast<uint8_t>(size >> (8 * i));
    ASSERT_TRUE(redigest(&file, PACKAGE_BANNER));
    ASSERT_TRUE(write_file(dir.at("hostile.exe"), file));
    PACKAGE_INFO info;
    EXPECT_EQ(check_package(dir.at("hostile.exe").c_str(), &info), PACKAGE_CORRUPTED) << size;
  }
}

TEST(CheckPackage, TheBannerIsThe57BytesOfTheFormat) {
  EXPECT_EQ(PACKAGE_BANNER_SIZE, 57u);
  EXPECT_STREQ(PACKAGE_BANNER, "pkgsetup package v1 | SHA-1 integrity banner | keep as is");
}

struct ReadBlockCase {
  const char* name;
  Bytes frame_and_more;   // written at offset 0 of a file
  int result;
  Bytes content;
  int64_t position_after; // -1: not checked
};

Bytes frame(uint8_t flag, const Bytes& stored, const Bytes& after = Bytes()) {
  Bytes out{flag};
  const uint32_t n = static_cast<uint32_t>(stored.size());
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  out.insert(out.end(), stored.begin(), stored.end());
  out.insert(out.end(), after.begin(), after.end());
  return out;
}

const ReadBlockCase kReadBlockCases[] = {
    {"StoredBytesAreTheContent", frame(0, text_bytes("hello"), text_bytes("NEXT")), 0,
     text_bytes("hello"), 10},
    {"AnyNonZeroFlagMeansDeflated", frame(7, deflated(text_bytes("hello hello hello"), 9), text_bytes("N")),
     0, text_bytes("hello hello hello"), -1},
    {"ZeroSizeWithTheFlagSetIsEmpty", frame(1, Bytes(), text_bytes("N")), 0, Bytes(), 5},
    {"ZeroSizeStoredIsEmpty", frame(0, Bytes()), 0, Bytes(), 5},
    {"ASizePastTheEndFails", Bytes{0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}, -1, Bytes(), -1},
    {"AShortFrameFails", Bytes{0, 5, 0}, -1, Bytes(), -1},
    {"BrokenDeflateKeepsWhatExpanded", frame(1, Bytes{0xFF, 0xFF, 0xFF}), 0, Bytes(), 8},
};

class ReadBlock : public testing::TestWithParam<ReadBlockCase> {};

TEST_P(ReadBlock, ReadsTheFrameAtThePosition) {
  const ReadBlockCase& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.at("block"), c.frame_and_more));
  PLATFORM_FILE* file = platform_open_read(dir.at("block").c_str());
  ASSERT_NE(file, nullptr);
  uint8_t* content = reinterpret_cast<uint8_t*>(1);
  uint32_t length = 99;
  EXPECT_EQ(read_block(file, &content, &length), c.result);
  EXPECT_EQ(Bytes(content, content + length), c.content);
  if (c.content.empty()) {
    EXPECT_EQ(content, nullptr);
  }
  if (c.position_after >= 0) {
    EXPECT_EQ(platform_tell(file), c.position_after);
  }
  free(content);
  platform_close(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadBlock, testing::ValuesIn(kReadBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A frame whose size field claims more than the bytes that follow.
Bytes frame_claiming(uint32_t claimed, const Bytes& stored) {
  return cat({Bytes{0}, u32_bytes(claimed), stored});
}

const Bytes kScript = text_bytes("[locale]\nT\nL\nC:\\T\nStart\nCancel\nWriting\n[]\n");
const Bytes kEmptyTree = Bytes{TREE_END};

struct FramingCase {
  const char* name;
  std::function<Bytes()> after_digest;  // everything behind the digest
  PACKAGE_CHECK outcome;
  const char* problem;  // a piece of the reported problem, for corrupted ones
};

const FramingCase kFramings[] = {
    {"WellFramed", [] { return cat({frame(0, kScript), frame(0, kEmptyTree), u32_bytes(0)}); },
     PACKAGE_VALID, nullptr},
    {"TreeBlockFramedPastTheEnd",
     [] { return cat({frame(0, kScript), frame_claiming(1000, kEmptyTree)}); }, PACKAGE_CORRUPTED,
     "tree block runs past the end"},
    {"TreeBlockFramedOneBytePastTheEnd",
     [] { return cat({frame(0, kScript), frame_claiming(6, cat({kEmptyTree, u32_bytes(0)}))}); },
     PACKAGE_CORRUPTED, "tree block runs past the end"},
    {"NoTreeBlock", [] { return frame(0, kScript); }, PACKAGE_CORRUPTED, "tree block runs past"},
    {"NoDataAreaLength", [] { return cat({frame(0, kScript), frame(0, kEmptyTree), Bytes{0, 0}}); },
     PACKAGE_CORRUPTED, "data-area length is missing"},
    // About 4 KiB that would expand to one byte more than a script may hold.
    {"ScriptExpandingPastItsBound",
     [] {
       return cat({frame(1, deflated(Bytes(PACKAGE_SCRIPT_MAX + 1, ' '), 9)), frame(0, kEmptyTree),
                   u32_bytes(0)});
     },
     PACKAGE_CORRUPTED, "script block expands beyond its 4 MiB bound"},
    {"ScriptExpandingToExactlyItsBound",
     [] {
       return cat({frame(1, deflated(Bytes(PACKAGE_SCRIPT_MAX, ' '), 9)), frame(0, kEmptyTree),
                   u32_bytes(0)});
     },
     PACKAGE_VALID, nullptr},
    {"StoredScriptPastItsBound",
     [] { return cat({frame(0, Bytes(PACKAGE_SCRIPT_MAX + 1, ' ')), frame(0, kEmptyTree), u32_bytes(0)}); },
     PACKAGE_CORRUPTED, "script block expands beyond"},
    {"TreeExpandingPastItsBound",
     [] {
       return cat({frame(0, kScript), frame(1, deflated(Bytes(PACKAGE_TREE_MAX + 1, TREE_UP), 1)),
                   u32_bytes(0)});
     },
     PACKAGE_CORRUPTED, "tree block expands beyond its 64 MiB bound"},
    {"ScriptStreamThatIsNoDeflate",
     [] { return cat({frame(1, Bytes{0xFF, 0xFF, 0xFF}), frame(0, kEmptyTree), u32_bytes(0)}); },
     PACKAGE_CORRUPTED, "script block's deflate stream is broken or cut short"},
    {"ScriptStreamCutShort",
     [] {
       Bytes stream = deflated(random_bytes(20000, 7), 9);
       stream.resize(stream.size() / 2);
       return cat({frame(1, stream), frame(0, kEmptyTree), u32_bytes(0)});
     },
     PACKAGE_CORRUPTED, "script block's deflate stream is broken or cut short"},
    {"TreeStreamCutShort",
     [] {
       Bytes stream = deflated(repetitive_bytes(50000), 9);
       stream.resize(stream.size() - 3);
       return cat({frame(0, kScript), frame(1, stream), u32_bytes(0)});
     },
     PACKAGE_CORRUPTED, "tree block's deflate stream is broken or cut short"},
};

class HandFramed : public testing::TestWithParam<FramingCase> {};

TEST_P(HandFramed, AFrameOrStreamThatAPackerCannotWriteIsCorruptedDespiteItsDigest) {
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.at("setup.exe"), hand_framed(GetParam().after_digest())));
  PACKAGE_INFO info;
  EXPECT_EQ(check_package(dir.at("setup.exe").c_str(), &info), GetParam().outcome);
  if (GetParam().outcome == PACKAGE_VALID) {
    EXPECT_EQ(info.problem, nullptr);
    package_info_free(&info);
    return;
  }
  EXPECT_EQ(info.script, nullptr);
  ASSERT_NE(info.problem, nullptr);
  EXPECT_NE(std::string(info.problem).find(GetParam().problem), std::string::npos) << info.problem;
}

INSTANTIATE_TEST_SUITE_P(Cases, HandFramed, testing::ValuesIn(kFramings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
