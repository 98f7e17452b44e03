#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform_file.h"
#include "sha1.h"
#include "test_support.h"

namespace {

struct JoinCase {
  const char* name;
  const char* dir;
  const char* relative;
  const char* expected;
};

#ifdef _WIN32
const JoinCase kJoinCases[] = {
    {"AddsABackslash", "C:\\target", "bin\\a.txt", "C:\\target\\bin\\a.txt"},
    {"KeepsAnEndingBackslash", "C:\\target\\", "a.txt", "C:\\target\\a.txt"},
    {"KeepsAnEndingSlash", "C:/target/", "a.txt", "C:/target/a.txt"},
    {"TopLevelName", "D:\\x", "name", "D:\\x\\name"},
};
#else
const JoinCase kJoinCases[] = {
    {"BackslashesBecomeSlashes", "/tmp/target", "bin\\deeper\\a.txt", "/tmp/target/bin/deeper/a.txt"},
    {"KeepsAnEndingSlash", "/tmp/target/", "a.txt", "/tmp/target/a.txt"},
    {"TheDirectoryKeepsItsBackslashes", "/tmp/odd\\dir", "a\\b", "/tmp/odd\\dir/a/b"},
    {"TopLevelName", "out", "name", "out/name"},
};
#endif

class JoinPath : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinPath, JoinsWithTheSystemsSeparator) {
  char out[PLATFORM_PATH_MAX];
  const int n = platform_join_path(out, sizeof out, GetParam().dir, GetParam().relative);
  EXPECT_STREQ(out, GetParam().expected);
  EXPECT_EQ(n, static_cast<int>(strlen(GetParam().expected)));
}

INSTANTIATE_TEST_SUITE_P(Cases, JoinPath, testing::ValuesIn(kJoinCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JoinPathLimits, RefusesAResultThatDoesNotFit) {
  char out[8];
  EXPECT_EQ(platform_join_path(out, sizeof out, "abc", "defg"), -1);  // 8 bytes + NUL
  EXPECT_EQ(platform_join_path(out, sizeof out, "abc", "def"), 7);
}

TEST(PlatformFile, WritesReadsSeeksAndMeasuresAFileWithANonAsciiName) {
  ScratchDir dir;
  const std::string path = dir.at("Ünïcødé ファイル.bin");
  PLATFORM_FILE* out = platform_create_write(path.c_str());
  ASSERT_NE(out, nullptr);
  const Bytes bytes = random_bytes(10000, 4);
  EXPECT_EQ(platform_write(out, bytes.data(), bytes.size()), 0);
  platform_close(out);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"Ünïcødé ファイル.bin"}));

  PLATFORM_FILE* in = platform_open_read(path.c_str());
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(platform_file_size(in), 10000);
  ASSERT_EQ(platform_seek(in, 9000), 0);
  EXPECT_EQ(platform_tell(in), 9000);
  uint8_t buffer[4096];
  EXPECT_EQ(platform_read(in, buffer, sizeof buffer), 1000u);
  EXPECT_TRUE(std::equal(buffer, buffer + 1000, bytes.begin() + 9000));
  EXPECT_EQ(platform_read(in, buffer, sizeof buffer), 0u);
  EXPECT_EQ(platform_seek(in, -1), -1);
  platform_close(in);
  EXPECT_EQ(platform_remove(path.c_str()), 0);
  EXPECT_FALSE(path_exists(path));
}

TEST(PlatformFile, CreatingTruncatesAnExistingFile) {
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.at("f"), random_bytes(5000, 1)));
  PLATFORM_FILE* out = platform_create_write(dir.at("f").c_str());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(platform_write(out, "ab", 2), 0);
  platform_close(out);
  EXPECT_EQ(read_file(dir.at("f")), text_bytes("ab"));
}

TEST(PlatformFile, MissingFilesAndDirectoriesDoNotOpenForReading) {
  ScratchDir dir;
  EXPECT_EQ(platform_open_read(dir.at("absent").c_str()), nullptr);
  EXPECT_EQ(platform_open_read(dir.path().c_str()), nullptr);
  EXPECT_EQ(platform_create_write(dir.at("no/such/dir/f").c_str()), nullptr);
}

TEST(PlatformDirectory, AnExistingDirectoryIsNoErrorButAFileInTheWayIs) {
  ScratchDir dir;
  EXPECT_EQ(platform_make_dir(dir.at("d").c_str()), 0);
  EXPECT_TRUE(is_directory(dir.at("d")));
  EXPECT_EQ(platform_make_dir(dir.at("d").c_str()), 0);
  ASSERT_TRUE(write_file(dir.at("file"), text_bytes("x")));
  EXPECT_EQ(platform_make_dir(dir.at("file").c_str()), -1);
  EXPECT_EQ(platform_make_dir(dir.at("missing/parent").c_str()), -1);
}

#ifdef _WIN32
// A junction (mount-point reparse point) at link_path to the directory
// target, made by hand as mklink /J does; false where the system refuses.
bool make_junction(const std::wstring& target, const std::wstring& link_path) {
  if (!CreateDirectoryW(link_path.c_str(), nullptr)) return false;
  HANDLE dir = CreateFileW(link_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target;
  const size_t sub_bytes = substitute.size() * sizeof(wchar_t);
  const size_t print_bytes = target.size() * sizeof(wchar_t);
  // Header (8), the four offsets (8), both names each with a NUL.
  std::vector<uint8_t> buffer(16 + sub_bytes + 2 + print_bytes + 2, 0);
  auto put16 = [&](size_t at, size_t v) {
    buffer[at] = static_cast<uint8_t>(v);
    buffer[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const DWORD tag = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
  memcpy(buffer.data(), &tag, 4);
  put16(4, buffer.size() - 8);
  put16(8, 0);
  put16(10, sub_bytes);
  put16(12, sub_bytes + 2);
  put16(14, print_bytes);
  memcpy(buffer.data() + 16, substitute.data(), sub_bytes);
  memcpy(buffer.data() + 16 + sub_bytes + 2, target.data(), print_bytes);
  DWORD returned = 0;
  const BOOL set = DeviceIoControl(dir, 0x000900A4 /* FSCTL_SET_REPARSE_POINT */, buffer.data(),
                                   static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(dir);
  if (!set) RemoveDirectoryW(link_path.c_str());
  return set != 0;
}

std::wstring wide(const std::string& path) {
  wchar_t out[MAX_PATH];
  if (MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, out, MAX_PATH) <= 0) return std::wstring();
  std::wstring w(out);
  for (wchar_t& c : w) if (c == L'/') c = L'\\';
  return w;
}
#endif

// Makes a link at link_path to target (a symbolic link; on Windows a
// symbolic link or, for a directory, a junction); false where the system
// (or Wine) makes none that shows as a reparse point.
bool make_link(const std::string& target, const std::string& link_path, bool directory) {
#ifdef _WIN32
  // Unprivileged creation where the system allows it (developer mode).
  const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;
  CreateSymbolicLinkW(wide(link_path).c_str(), wide(target).c_str(), flags);
  // Some systems report success without making anything that shows.
  auto shows = [&] {
    const DWORD attributes = GetFileAttributesW(wide(link_path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  if (!shows() && directory) make_junction(wide(target), wide(link_path));
  return shows();
#else
  (void)directory;
  return symlink(target.c_str(), link_path.c_str()) == 0;
#endif
}

TEST(PlatformLinks, CreatingReplacesAFileLinkAndLeavesItsTargetAlone) {
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.at("victim"), text_bytes("precious")));
  if (!make_link(dir.at("victim"), dir.at("link"), false))
    GTEST_SKIP() << "this system shows no file link as a reparse point (Wine makes none)";
  EXPECT_EQ(platform_path_kind(dir.at("link").c_str()), PLATFORM_LINK);
  PLATFORM_FILE* out = platform_create_write(dir.at("link").c_str());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(platform_write(out, "new", 3), 0);
  EXPECT_EQ(platform_close(out), 0);
  EXPECT_EQ(read_file(dir.at("victim")), text_bytes("precious"));
  EXPECT_EQ(read_file(dir.at("link")), text_bytes("new"));
  EXPECT_EQ(platform_path_kind(dir.at("link").c_str()), PLATFORM_OTHER);
}

TEST(PlatformLinks, ADirectoryLinkIsNeitherMadeNorTakenForADirectory) {
  ScratchDir dir;
  ASSERT_EQ(platform_make_dir(dir.at("real").c_str()), 0);
  if (!make_link(dir.at("real"), dir.at("link"), true))
    GTEST_SKIP() << "this system shows neither a directory link nor a junction as a reparse point";
  EXPECT_EQ(platform_path_kind(dir.at("link").c_str()), PLATFORM_LINK);
  EXPECT_EQ(platform_make_dir(dir.at("link").c_str()), -1);
  // Creating a file there either fails or replaces the link; never does
  // anything appear inside the directory it points at.
  platform_close(platform_create_write(dir.at("link").c_str()));
  EXPECT_EQ(list_dir(dir.at("real")), std::vector<std::string>{});
  EXPECT_TRUE(is_directory(dir.at("real")));
}

TEST(PlatformLinks, PathKindsWithoutLinks) {
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.at("f"), text_bytes("x")));
  EXPECT_EQ(platform_path_kind(dir.at("f").c_str()), PLATFORM_OTHER);
  EXPECT_EQ(platform_path_kind(dir.path().c_str()), PLATFORM_DIRECTORY);
  EXPECT_EQ(platform_path_kind(dir.at("absent").c_str()), PLATFORM_MISSING);
}

struct TimeCase {
  const char* name;
  PLATFORM_TIME time;
  int result;
};

const TimeCase kTimeCases[] = {
    {"Epoch", {1970, 1, 1, 0, 0, 0, 0}, 0},
    {"Milliseconds", {2014, 10, 20, 13, 5, 7, 990}, 0},
    {"EndOfCentury", {2099, 12, 31, 23, 59, 59, 999}, 0},
    {"MonthZero", {2014, 0, 20, 0, 0, 0, 0}, -1},
    {"Month13", {2014, 13, 20, 0, 0, 0, 0}, -1},
    {"Hour24", {2014, 10, 20, 24, 0, 0, 0}, -1},
    {"NegativeSecond", {2014, 10, 20, 0, 0, -1, 0}, -1},
    {"BeforeTheFileTimeEpoch", {1600, 12, 31, 0, 0, 0, 0}, -1},
};

class PlatformSetFileTime : public testing::TestWithParam<TimeCase> {};

TEST_P(PlatformSetFileTime, SetsValidTimesAndRefusesImpossibleOnes) {
  const TimeCase& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.at("f"), text_bytes("x")));
  const int64_t before = file_write_time_ms(dir.at("f"));
  EXPECT_EQ(platform_set_file_time(dir.at("f").c_str(), &c.time), c.result);
  const PACKAGE_TIME as_recorded = package_time(c.time.year, c.time.month, c.time.day, c.time.hour,
                                                c.time.minute, c.time.second, 0);
  if (c.result == 0) {
    EXPECT_EQ(file_write_time_ms(dir.at("f")), utc_ms(as_recorded) + c.time.milliseconds);
  } else {
    EXPECT_EQ(file_write_time_ms(dir.at("f")), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformSetFileTime, testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DigestCase {
  const char* name;
  std::string input;
  size_t piece;  // fed in pieces of this size
  const char* hex;
};

const DigestCase kDigestCases[] = {
    {"Empty", "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"Abc", "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"TwoBlockMessage", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"MillionAs", std::string(1000000, 'a'), 4096, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

class Sha1 : public testing::TestWithParam<DigestCase> {};

TEST_P(Sha1, GivesTheStandardDigest) {
  const DigestCase& c = GetParam();
  SHA1_STATE* state = sha1_begin();
  ASSERT_NE(state, nullptr);
  for (size_t at = 0; at < c.input.size(); at += c.piece)
    ASSERT_EQ(sha1_feed(state, c.input.data() + at, std::min(c.piece, c.input.size() - at)), 0);
  uint8_t digest[SHA1_DIGEST_SIZE];
  ASSERT_EQ(sha1_finish(state, digest), 0);
  char hex[2 * SHA1_DIGEST_SIZE + 1];
  for (size_t i = 0; i < SHA1_DIGEST_SIZE; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  EXPECT_STREQ(hex, c.hex);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sha1, testing::ValuesIn(kDigestCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
