// Files and directories on real fixtures in a private temporary directory:
// kinds, sizes and times, sorted listings over filters, and clearing.
#include "os_file.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds the items of a fixture under `root`, each "kind:path": d directory,
// f regular file, p named pipe, l symbolic link "l:path=target" (the target
// "@out" stands for `outside`, "@outfile" for a file in it).
void build(const std::string& root, const std::vector<std::string>& items, const std::string& outside = "") {
  for (const std::string& item : items) {
    char kind = item[0];
    std::string rest = item.substr(2);
    if (kind == 'd') {
      ASSERT_EQ(mkdir((root + "/" + rest).c_str(), 0755), 0) << item;
    } else if (kind == 'f') {
      std::ofstream(root + "/" + rest) << "data of " << rest << "\n";
      ASSERT_TRUE(fs::exists(root + "/" + rest)) << item;
    } else if (kind == 'p') {
      ASSERT_EQ(mkfifo((root + "/" + rest).c_str(), 0644), 0) << item;
    } else if (kind == 'l') {
      std::string name = rest.substr(0, rest.find('='));
      std::string target = rest.substr(rest.find('=') + 1);
      if (target == "@out") target = outside;
      if (target == "@outfile") target = outside + "/keep.txt";
      ASSERT_EQ(symlink(target.c_str(), (root + "/" + name).c_str()), 0) << item;
    }
  }
}

// Every entry a listing yields, as "type name", checking the path it gives
// beside the name.
std::vector<std::string> walk(void* list, const std::string& dir) {
  std::vector<std::string> out;
  char name[256];
  char full[OS_DIR_FULL_SIZE];
  for (int i = 0; i < 100000; i++) {
    int type = os_dir_list_next(list, name, full);
    if (type == 0) break;
    EXPECT_EQ(std::string(full), dir + "/" + name);
    out.push_back(std::to_string(type) + " " + name);
  }
  return out;
}

std::vector<std::string> list_dir(const std::string& dir, int ftypes) {
  void* list = os_dir_list_open(dir.c_str(), ftypes);
  EXPECT_NE(list, nullptr);
  std::vector<std::string> out = walk(list, dir);
  os_dir_list_close(list);
  return out;
}

// The fixture of the module's own examples.
const std::vector<std::string> kBasic = {"f:.hidden", "f:A.txt", "f:b.txt", "d:sub", "d:lost+found"};
// Every kind, with links followed to what they point at.
const std::vector<std::string> kKinds = {"d:dir",        "f:file",         "p:pipe", "f:.hid",
                                         "l:todir=dir",  "l:tofile=file",  "l:dangling=missing",
                                         "l:topipe=pipe"};
// Names whose order shows the folding, the unsigned bytes and the prefix rule.
const std::vector<std::string> kNames = {"f:b",  "f:B2", "f:a",  "f:a_",         "f:ab", "f:Z",
                                         "f:~x", "f:[x", "d:zz", "f:\xc3\xa9", "d:Dd"};

struct ListCase {
  const char* what;
  const std::vector<std::string>* fixture;
  int ftypes;
  std::vector<std::string> expected;
};
class OsDirList : public ::testing::TestWithParam<ListCase> {};
TEST_P(OsDirList, YieldsTheFilteredEntriesInOrder) {
  TempDir tmp("os_file_test");
  ASSERT_FALSE(tmp.path().empty());
  build(tmp.path(), *GetParam().fixture);
  EXPECT_EQ(list_dir(tmp.path(), GetParam().ftypes), GetParam().expected) << GetParam().what;
}
const ListCase kListCases[] = {
    {"0 means all", &kBasic, 0, {"1 lost+found", "1 sub", "2 .hidden", "2 A.txt", "2 b.txt"}},
    {"7 is all", &kBasic, 7, {"1 lost+found", "1 sub", "2 .hidden", "2 A.txt", "2 b.txt"}},
    {"without 4 hidden and lost+found go", &kBasic, 3, {"1 sub", "2 A.txt", "2 b.txt"}},
    {"files only", &kBasic, 2, {"2 A.txt", "2 b.txt"}},
    {"directories only", &kBasic, 1, {"1 sub"}},
    {"4 alone keeps the names but no kind matches", &kBasic, 4, {}},
    {"4 with directories keeps lost+found", &kBasic, 5, {"1 lost+found", "1 sub"}},
    {"4 with files keeps .hidden", &kBasic, 6, {"2 .hidden", "2 A.txt", "2 b.txt"}},
    // Links count as what they point to; a dangling link is never listed.
    {"every kind", &kKinds, 0,
     {"1 dir", "1 todir", "2 .hid", "2 file", "2 tofile", "4 pipe", "4 topipe"}},
    {"other kinds only", &kKinds, 4, {"4 pipe", "4 topipe"}},
    {"directories and files", &kKinds, 3, {"1 dir", "1 todir", "2 file", "2 tofile"}},
    // '[' (0x5b) sorts before the folded letters; 0xc3 after '~' (unsigned);
    // "a" before "a_" (prefix) before "ab" ('_' is 0x5f).
    {"name order", &kNames, 0,
     {"1 Dd", "1 zz", "2 [x", "2 a", "2 a_", "2 ab", "2 b", "2 B2", "2 Z", "2 ~x", "2 \xc3\xa9"}},
};
INSTANTIATE_TEST_SUITE_P(Table, OsDirList, ::testing::ValuesIn(kListCases));

TEST(OsDirList, NextGivesTypeNameAndPathThenZeroUntilRewind) {
  TempDir tmp("os_file_test");
  build(tmp.path(), kBasic);
  void* list = os_dir_list_open(tmp.path().c_str(), 1);
  char name[256] = "";
  char full[OS_DIR_FULL_SIZE] = "";
  EXPECT_EQ(os_dir_list_next(list, name, full), 1);
  EXPECT_STREQ(name, "sub");
  EXPECT_EQ(std::string(full), tmp.path() + "/sub");
  EXPECT_EQ(os_dir_list_next(list, name, full), 0);
  EXPECT_EQ(os_dir_list_next(list, nullptr, nullptr), 0);
  os_dir_list_rewind(list);
  EXPECT_EQ(os_dir_list_next(list, nullptr, nullptr), 1);  // null outputs are allowed
  EXPECT_EQ(os_dir_list_next(list, name, nullptr), 0);
  os_dir_list_close(list);
}

TEST(OsDirList, AMissingDirectoryOrAFileListsNothing) {
  TempDir tmp("os_file_test");
  build(tmp.path(), {"f:plain"});
  for (std::string dir : {tmp.path() + "/missing", tmp.path() + "/plain", std::string("")}) {
    void* list = os_dir_list_open(dir.c_str(), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(os_dir_list_next(list, nullptr, nullptr), 0) << dir;
    os_dir_list_close(list);
    EXPECT_EQ(os_dir_file_count(dir.c_str()), 0) << dir;
  }
}

TEST(OsDirList, EntriesWhosePathOutgrowsTheShortBufferAreExaminedAll) {
  TempDir tmp("os_file_test");
  // A directory path of exactly 100 bytes, then names that bring the entry's
  // path to 127, 128, 129, 200 and 356 bytes (the last with a 255-byte name).
  std::string dir = tmp.path() + "/";
  dir += std::string(100 - dir.size(), 'p');
  ASSERT_EQ(dir.size(), 100u);
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  std::vector<std::string> expected;
  std::vector<std::string> items;
  for (size_t total : {127u, 128u, 129u, 200u, 356u}) {
    for (char kind : {'d', 'f'}) {
      std::string name = std::string(1, kind) + std::string(total - dir.size() - 2, 'n');
      items.push_back(std::string(1, kind) + ":" + name);
      expected.push_back((kind == 'd' ? "1 " : "2 ") + name);
    }
  }
  build(dir, items);
  std::sort(expected.begin(), expected.end());  // 'd' < 'f' and 1 < 2 agree here
  EXPECT_EQ(list_dir(dir, 0), expected);
}

// A path of `length` bytes made of nested directories, each name short
// enough for the kernel.
std::string nested_dir(const std::string& base, size_t length) {
  std::string path = base;
  if (mkdir(path.c_str(), 0755) != 0) return "";
  while (path.size() < length) {
    size_t rest = length - path.size();
    size_t part = rest > 201 ? 200 : rest - 1;
    if (rest > 201 && rest - 201 < 2) part = 198;  // leave room for one more "/q" at least
    path += "/" + std::string(part, 'q');
    if (mkdir(path.c_str(), 0755) != 0) return "";
  }
  return path;
}

TEST(OsDirList, ADirectoryPathOf512BytesOrMoreListsNothing) {
  TempDir tmp("os_file_test");
  std::string fits = nested_dir(tmp.path() + "/a", 511);
  std::string too_long = nested_dir(tmp.path() + "/b", 512);
  ASSERT_EQ(fits.size(), 511u);
  ASSERT_EQ(too_long.size(), 512u);
  build(fits, {"f:x"});
  build(too_long, {"f:x"});
  EXPECT_EQ(list_dir(fits, 0), std::vector<std::string>{"2 x"});
  EXPECT_EQ(list_dir(too_long, 0), std::vector<std::string>{});
  EXPECT_EQ(os_dir_file_count(too_long.c_str()), 1);  // the count has no such limit
}

TEST(OsDirFileCount, CountsHiddenEntriesAndLostFound) {
  TempDir tmp("os_file_test");
  build(tmp.path(), kBasic);
  EXPECT_EQ(os_dir_file_count(tmp.path().c_str()), 5);
  EXPECT_EQ(os_dir_file_count((tmp.path() + "/sub").c_str()), 0);
}

struct TypeCase {
  const char* path;  // under the fixture unless absolute
  int expected;
};
class OsFtype : public ::testing::TestWithParam<TypeCase> {};
TEST_P(OsFtype, FollowsLinksToWhatTheyName) {
  TempDir tmp("os_file_test");
  build(tmp.path(), kKinds);
  std::string path = GetParam().path;
  if (!path.empty() && path[0] != '/') path = tmp.path() + "/" + path;
  EXPECT_EQ(os_ftype(path.c_str()), GetParam().expected) << GetParam().path;
}
const TypeCase kTypeCases[] = {
    {"/", 1},
    {"/dev/null", 4},  // a character device
    {"dir", 1},
    {"file", 2},
    {"pipe", 4},
    {"todir", 1},
    {"tofile", 2},
    {"topipe", 4},
    {"dangling", 0},
    {"missing", 0},
    {"file/below", 0},  // a file is no directory
    {"", 0},
};
INSTANTIATE_TEST_SUITE_P(Table, OsFtype, ::testing::ValuesIn(kTypeCases));

TEST(OsFsize, SizeAndAllocatedBlocks) {
  TempDir tmp("os_file_test");
  std::string file = tmp.path() + "/f";
  std::ofstream(file) << std::string(1000, 'x');
  EXPECT_EQ(os_fsize(file.c_str()), 1000u);
  EXPECT_GE(os_fbsize(file.c_str()), 1000u);
  EXPECT_EQ(os_fbsize(file.c_str()) % 512, 0u);
  // A sparse file is large but has hardly anything allocated.
  std::string sparse = tmp.path() + "/sparse";
  int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 64ll << 20), 0);
  close(fd);
  EXPECT_EQ(os_fsize(sparse.c_str()), 64ull << 20);
  EXPECT_LT(os_fbsize(sparse.c_str()), 1ull << 20);
  EXPECT_EQ(os_fsize((tmp.path() + "/missing").c_str()), 0u);
  EXPECT_EQ(os_fbsize((tmp.path() + "/missing").c_str()), 0u);
}

struct TimeCase {
  time_t mtime;
  time_t expected;
};
class OsFtime : public ::testing::TestWithParam<TimeCase> {};
TEST_P(OsFtime, ReportsTheTimeWithItsFloor) {
  TempDir tmp("os_file_test");
  std::string file = tmp.path() + "/f";
  std::ofstream(file) << "x";
  struct timeval times[2] = {{GetParam().mtime, 0}, {GetParam().mtime, 0}};
  ASSERT_EQ(utimes(file.c_str(), times), 0);
  EXPECT_EQ(os_ftime(file.c_str()), GetParam().expected);
}
const TimeCase kTimeCases[] = {
    {928195200, 946684800},   // 1999-06-01
    {946684799, 946684800},
    {946684800, 946684800},   // 2000-01-01 00:00:00 itself
    {946684801, 946684801},
    {0, 946684800},
    {1700000000, 1700000000},
};
INSTANTIATE_TEST_SUITE_P(Table, OsFtime, ::testing::ValuesIn(kTimeCases));

TEST(OsFtime, MissingFileGivesZero) {
  TempDir tmp("os_file_test");
  EXPECT_EQ(os_ftime((tmp.path() + "/missing").c_str()), 0);
}

// What is left under `root`, as sorted relative paths; links are not followed.
std::vector<std::string> remaining(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    out.push_back(fs::relative(it->path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<std::string> kTree = {"d:a", "f:a/x", "d:a/b", "f:a/b/.y", "f:.hid", "d:lost+found",
                                        "f:lost+found/z", "d:empty"};

struct ClearCase {
  const char* what;
  std::vector<std::string> extra;  // items beside kTree
  int delete_self;
  bool dir_kept;
  std::vector<std::string> left;
};
class OsClearDir : public ::testing::TestWithParam<ClearCase> {};
TEST_P(OsClearDir, RemovesFilesAndDirectoriesOnlyInside) {
  TempDir tmp("os_file_test");
  std::string dir = tmp.path() + "/dir";
  std::string outside = tmp.path() + "/outside";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  build(tmp.path(), {"d:outside", "f:outside/keep.txt", "d:outside/deep", "f:outside/deep/k2"});
  std::vector<std::string> items = kTree;
  items.insert(items.end(), GetParam().extra.begin(), GetParam().extra.end());
  build(dir, items, outside);

  os_clear_dir(dir.c_str(), GetParam().delete_self);

  EXPECT_EQ(fs::is_directory(dir), GetParam().dir_kept) << GetParam().what;
  if (GetParam().dir_kept) {
    EXPECT_EQ(remaining(dir), GetParam().left) << GetParam().what;
  }
  EXPECT_EQ(remaining(outside), (std::vector<std::string>{"deep", "deep/k2", "keep.txt"})) << GetParam().what;
}
const ClearCase kClearCases[] = {
    {"cleared, kept", {}, 0, true, {}},
    {"cleared and removed", {}, 1, false, {}},
    {"a pipe stays, with the directories that hold it", {"p:a/b/pipe"}, 0, true, {"a", "a/b", "a/b/pipe"}},
    {"a pipe keeps the directory itself", {"p:pipe"}, 1, true, {"pipe"}},
    {"a link to an outside directory goes as a link", {"l:out=@out", "l:a/out2=@out"}, 1, false, {}},
    {"links to a file, a pipe and nothing go as links", {"p:pipe", "l:f=@outfile", "l:p=pipe", "l:none=gone"},
     0, true, {"pipe"}},
};
INSTANTIATE_TEST_SUITE_P(Table, OsClearDir, ::testing::ValuesIn(kClearCases));

TEST(OsClearDir, AMissingDirectoryIsNoError) {
  TempDir tmp("os_file_test");
  os_clear_dir((tmp.path() + "/missing").c_str(), 1);
  EXPECT_TRUE(fs::is_directory(tmp.path()));
}

}  // namespace
