#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "package.h"
#include "package_tree.h"
#include "package_writer.h"
#include "platform_file.h"
#include "test_support.h"

namespace {

const PACKAGE_TIME kOctober = package_time(2014, 10, 20, 0, 0, 0, 0);
const PACKAGE_TIME kMillennium = package_time(1999, 12, 31, 23, 59, 59, 99);

// Runs a test body with the local time zone far from UTC, so that any
// local-time conversion would show. (Under Wine the process takes its zone
// from TZ at start, which ctest sets for this test.)
class FarTimeZone {
 public:
  FarTimeZone() {
#ifndef _WIN32
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
    tzset();
#endif
  }
  ~FarTimeZone() {
#ifndef _WIN32
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
#endif
  }

 private:
  bool had_ = false;
  std::string old_;
};

struct Progress {
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> failures;  // path, reason
  std::vector<intptr_t> percents;
  std::vector<bool> dirs_ready;  // at each file: did every directory exist?
  const ScratchDir* target = nullptr;
  std::vector<std::string> expected_dirs;
};

void record_progress(void* context, int kind, intptr_t value) {
  Progress* p = static_cast<Progress*>(context);
  if (kind == PROGRESS_FILE) {
    p->files.push_back(reinterpret_cast<const char*>(value));
    bool ready = true;
    for (const std::string& d : p->expected_dirs) ready = ready && is_directory(p->target->at(d));
    p->dirs_ready.push_back(ready);
  } else if (kind == PROGRESS_PERCENT) {
    p->percents.push_back(value);
  } else if (kind == PROGRESS_FAILED) {
    const EXTRACT_FAILURE* f = reinterpret_cast<const EXTRACT_FAILURE*>(value);
    p->failures.emplace_back(f->path, f->reason);
  }
}

// Writes the package and returns its tree offset (checked valid).
int64_t write_checked(const PackageBuilder& p, const std::string& path) {
  EXPECT_TRUE(p.write(path));
  PACKAGE_INFO info;
  EXPECT_EQ(check_package(path.c_str(), &info), PACKAGE_VALID);
  package_info_free(&info);
  return info.tree_offset;
}

struct Expected {
  std::string path;   // '/'-separated, relative to the target
  Bytes contents;
  PACKAGE_TIME time;
};

// The standard tree of these tests and what it must produce.
std::vector<Expected> standard_tree(PackageBuilder* p) {
  const Bytes text = repetitive_bytes(20000);
  const Bytes noise = random_bytes(9000, 3);
  const Bytes big = repetitive_bytes(300000);
  p->dir("bin");
  p->file("text.txt", text, true, kOctober);
  p->file("noise.bin", noise, false, kMillennium);
  p->dir("deeper");
  p->file("big.log", big, true, kOctober);
  p->up();
  p->file("empty.dat", Bytes(), false, kMillennium);
  p->up();
  p->dir("void");
  p->up();
  p->file("top.txt", text_bytes("top level\r\n"), false, kOctober);
  p->file("Grüße 日本.txt", text_bytes("utf-8 name"), true, kMillennium);
  p->end();
  return {
      {"bin/text.txt", text, kOctober},
      {"bin/noise.bin", noise, kMillennium},
      {"bin/deeper/big.log", big, kOctober},
      {"bin/empty.dat", Bytes(), kMillennium},
      {"top.txt", text_bytes("top level\r\n"), kOctober},
      {"Grüße 日本.txt", text_bytes("utf-8 name"), kMillennium},
  };
}

struct TreeLevelCase {
  const char* name;
  int tree_level;
};

const TreeLevelCase kTreeLevels[] = {{"StoredTreeBlock", PACKAGE_STORE}, {"DeflatedTreeBlock", 9}};

class ExtractTree : public testing::TestWithParam<TreeLevelCase> {};

TEST_P(ExtractTree, WritesEveryFileWithItsContentsAndUtcTime) {
  FarTimeZone zone;
  ScratchDir work, target;
  PackageBuilder p;
  p.tree_level(GetParam().tree_level);
  const std::vector<Expected> expected = standard_tree(&p);
  const int64_t tree_offset = write_checked(p, work.at("setup.exe"));

  Progress progress;
  progress.target = &target;
  progress.expected_dirs = {"bin", "bin/deeper", "void"};
  EXPECT_EQ(extract_tree(target.path().c_str(), work.at("setup.exe").c_str(), tree_offset,
                         record_progress, &progress),
            0);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.path);
    ASSERT_TRUE(path_exists(target.at(e.path)));
    EXPECT_EQ(read_file(target.at(e.path)), e.contents);
    EXPECT_EQ(file_write_time_ms(target.at(e.path)), utc_ms(e.time));
  }
  EXPECT_TRUE(is_directory(target.at("void")));
  EXPECT_EQ(list_dir(target.path()),
            (std::vector<std::string>{"Grüße 日本.txt", "bin", "top.txt", "void"}));

  // Progress: the record's own name, and percentages that grow and stay
  // below 100 because grand is the total plus one.
  EXPECT_EQ(progress.files, (std::vector<std::string>{"text.txt", "noise.bin", "big.log",
                                                      "empty.dat", "top.txt", "Grüße 日本.txt"}));
  ASSERT_EQ(progress.percents.size(), progress.files.size());
  for (size_t i = 1; i < progress.percents.size(); i++)
    EXPECT_GE(progress.percents[i], progress.percents[i - 1]);
  EXPECT_EQ(progress.percents.back(), 99);
  for (bool ready : progress.dirs_ready) EXPECT_TRUE(ready);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractTree, testing::ValuesIn(kTreeLevels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractTreeEdges, ATreeOfEmptyFilesReportsZeroPercentThroughout) {
  ScratchDir work, target;
  PackageBuilder p;
  p.file("a", Bytes(), false, kOctober);
  p.file("b", Bytes(), false, kOctober);
  p.end();
  Progress progress;
  progress.target = &target;
  extract_tree(target.path().c_str(), work.at("setup.exe").c_str(),
               write_checked(p, work.at("setup.exe")), record_progress, &progress);
  EXPECT_EQ(progress.percents, (std::vector<intptr_t>{0, 0}));
  EXPECT_EQ(read_file(target.at("a")), Bytes());
  EXPECT_EQ(file_write_time_ms(target.at("b")), utc_ms(kOctober));
}

TEST(ExtractTreeEdges, TheReaderSeeksToTheRecordedOffset) {
  ScratchDir work, target;
  PackageBuilder p;
  // The data area holds the second file's bytes first.
  p.raw_data(text_bytes("SECOND"));
  p.raw_data(text_bytes("FIRST"));
  p.file_record("first", 0, 5, 6, kOctober);
  p.file_record("second", 0, 6, 0, kOctober);
  p.end();
  extract_tree(target.path().c_str(), work.at("setup.exe").c_str(),
               write_checked(p, work.at("setup.exe")), nullptr, nullptr);
  EXPECT_EQ(read_file(target.at("first")), text_bytes("FIRST"));
  EXPECT_EQ(read_file(target.at("second")), text_bytes("SECOND"));
}

TEST(ExtractTreeEdges, UnknownTagsAreSkippedByNameAndWord) {
  ScratchDir work, target;
  PackageBuilder p;
  p.file("before", text_bytes("1"), false, kOctober);
  p.raw_tree(Bytes{9, 'x', 'y', 0, 0xAA, 0xBB, 0xCC, 0xDD});
  p.raw_tree(Bytes{200, 0, 1, 2, 3, 4});
  p.file("after", text_bytes("2"), false, kOctober);
  p.end();
  EXPECT_EQ(extract_tree(target.path().c_str(), work.at("setup.exe").c_str(),
                         write_checked(p, work.at("setup.exe")), nullptr, nullptr),
            0);
  EXPECT_EQ(list_dir(target.path()), (std::vector<std::string>{"after", "before"}));
  EXPECT_EQ(read_file(target.at("after")), text_bytes("2"));
}

TEST(ExtractTreeEdges, DataThatEndsEarlyLeavesWhatWasWritten) {
  ScratchDir work, target;
  PackageBuilder p;
  p.file("whole", text_bytes("abc"), false, kOctober);
  // Claims 100000 bytes where only 3 follow in the file.
  p.raw_data(text_bytes("xyz"));
  p.file_record("cut", 0, 100000, 3, kMillennium);
  p.file_record("broken", FILE_DEFLATED, 3, 0, kMillennium);  // "abc" is no deflate stream
  p.end();
  extract_tree(target.path().c_str(), work.at("setup.exe").c_str(),
               write_checked(p, work.at("setup.exe")), nullptr, nullptr);
  EXPECT_EQ(read_file(target.at("whole")), text_bytes("abc"));
  EXPECT_EQ(read_file(target.at("cut")), text_bytes("xyz"));
  EXPECT_EQ(file_write_time_ms(target.at("cut")), utc_ms(kMillennium));
  ASSERT_TRUE(path_exists(target.at("broken")));
  EXPECT_EQ(file_write_time_ms(target.at("broken")), utc_ms(kMillennium));
}

struct HostileCase {
  const char* name;
  std::string record_name;
  bool as_directory;
};

const HostileCase kHostile[] = {
    {"Empty", "", false},
    {"Dot", ".", false},
    {"DotDot", "..", false},
    {"DotDotDirectory", "..", true},
    {"ThreeDots", "...", true},
    {"DotDotSpace", ".. ", true},
    {"Spaces", "  ", false},
    {"BackslashParent", "..\\escaped", false},
    {"InnerParent", "a\\..\\..\\escaped", false},
    {"Slash", "a/b", false},
    {"SlashParent", "../escaped", false},
    {"Colon", "C:escaped", false},
    {"DriveRoot", "C:\\escaped", true},
    {"ControlCharacter", "a\tb", false},
    {"Escape", "a\x1b" "b", false},
    {"TooLong", std::string(511, 'n'), false},
};

class HostileNames : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileNames, AreSkippedAndTheRestIsStillExtracted) {
  ScratchDir work, outer;
  const std::string target = outer.at("target");
  PackageBuilder p;
  p.file("first", text_bytes("1"), false, kOctober);
  const std::string& name = GetParam().record_name;
  if (GetParam().as_directory) {
    p.raw_tree(Bytes{TREE_DIR});
    p.raw_tree(text_bytes(name));
    p.raw_tree(Bytes{0, 0, 0, 0, 0});
    p.file("inside", text_bytes("x"), false, kOctober);
    p.dir("nested");
    p.file("deep", text_bytes("y"), false, kOctober);
    p.up();
    p.up();
  } else {
    p.raw_data(text_bytes("evil"));
    p.file_record(name, 0, 4, 1, kOctober);
  }
  p.file("last", text_bytes("2"), false, kOctober);
  p.end();
  const int64_t tree_offset = write_checked(p, work.at("setup.exe"));
  const int not_written = extract_tree(target.c_str(), work.at("setup.exe").c_str(), tree_offset,
                                       nullptr, nullptr);
  EXPECT_EQ(not_written, GetParam().as_directory ? 2 : 1);
  EXPECT_EQ(list_dir(target), (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(list_dir(outer.path()), (std::vector<std::string>{"target"}));
  EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"setup.exe"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileNames, testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TreeWalk, EveryTruncationOfATreeEndsTheWalkInsideTheBlock) {
  PackageBuilder p;
  standard_tree(&p);
  const Bytes tree = p.tree();
  std::vector<std::string> full;
  auto collect = [](void* context, const TREE_RECORD* record, const char* path) {
    if (path && record->tag == TREE_FILE) static_cast<std::vector<std::string>*>(context)->push_back(path);
    return 0;
  };
  tree_walk(tree.data(), static_cast<uint32_t>(tree.size()), collect, &full);
  ASSERT_EQ(full.size(), 6u);
  for (size_t cut = 0; cut < tree.size(); cut++) {
    // An exact-size copy, so that a read past the end is caught by sanitizers.
    std::vector<uint8_t> prefix(tree.begin(), tree.begin() + static_cast<long>(cut));
    std::vector<std::string> seen;
    tree_walk(prefix.empty() ? nullptr : prefix.data(), static_cast<uint32_t>(cut), collect, &seen);
    ASSERT_LE(seen.size(), full.size());
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), full.begin())) << cut;
  }
}

TEST(TreeWalk, ExtractionOfATruncatedTreeBlockWritesOnlyWholeRecords) {
  ScratchDir work;
  PackageBuilder whole;
  whole.file("a", text_bytes("A"), false, kOctober);
  whole.file("b", text_bytes("B"), false, kOctober);
  const size_t cut = whole.tree().size() - 3;  // inside b's offset field
  PackageBuilder p;
  p.raw_data(text_bytes("AB"));
  Bytes tree = whole.tree();
  tree.resize(cut);
  p.raw_tree(tree);
  ScratchDir target;
  extract_tree(target.path().c_str(), work.at("setup.exe").c_str(),
               write_checked(p, work.at("setup.exe")), nullptr, nullptr);
  EXPECT_EQ(list_dir(target.path()), (std::vector<std::string>{"a"}));
}

TEST(TreeWalk, DeepNestingPastThePathLimitIsSkippedWithoutRecursion) {
  PackageBuilder p;
  for (int i = 0; i < 100000; i++) p.dir("d");
  p.file("deepest", text_bytes("x"), false, kOctober);
  for (int i = 0; i < 100000; i++) p.up();
  p.file("top", text_bytes("y"), false, kOctober);
  p.end();
  const Bytes tree = p.tree();
  struct Seen {
    int kept_dirs = 0, skipped = 0;
    std::vector<std::string> files;
  } seen;
  tree_walk(tree.data(), static_cast<uint32_t>(tree.size()),
            [](void* context, const TREE_RECORD* record, const char* path) {
              Seen* s = static_cast<Seen*>(context);
              if (!path) s->skipped++;
              else if (record->tag == TREE_DIR) s->kept_dirs++;
              else s->files.push_back(path);
              return 0;
            },
            &seen);
  // One-byte names: "d\\d\\..." fills the path limit after 512 levels.
  EXPECT_EQ(seen.kept_dirs, static_cast<int>(TREE_PATH_MAX / 2));
  EXPECT_EQ(seen.skipped, 100000 - seen.kept_dirs + 1);
  EXPECT_EQ(seen.files, (std::vector<std::string>{"top"}));
}

struct OneCase {
  const char* name;
  std::string relative;
  bool found;
  std::string expected;  // a piece of the expected path when found
};

const OneCase kOneCases[] = {
    {"FileInADirectoryByItsFullPath", "bin\\text.txt", true, "bin/text.txt"},
    {"FileAtTheTopLevel", "top.txt", true, "top.txt"},
    {"DeepFile", "bin\\deeper\\big.log", true, "big.log"},
    {"BareNameOfAFileInADirectory", "text.txt", false, ""},
    {"ForwardSlashes", "bin/text.txt", false, ""},
    {"OtherCase", "BIN\\text.txt", false, ""},
    {"ADirectory", "bin", false, ""},
    {"NotInTheTree", "bin\\absent.txt", false, ""},
    {"NonAsciiName", "Grüße 日本.txt", true, "Grüße"},
};

class ExtractOne : public testing::TestWithParam<OneCase> {};

TEST_P(ExtractOne, WritesOnlyTheFileWithThatFullRelativePath) {
  FarTimeZone zone;
  const OneCase& c = GetParam();
  ScratchDir work;
  PackageBuilder p;
  const std::vector<Expected> expected = standard_tree(&p);
  const int64_t tree_offset = write_checked(p, work.at("setup.exe"));
  const std::string out = work.at("picture.out");
  EXPECT_EQ(extract_one(work.at("setup.exe").c_str(), tree_offset, c.relative.c_str(), out.c_str()),
            c.found ? 1 : 0);
  ASSERT_EQ(path_exists(out), c.found);
  if (!c.found) return;
  const Expected* match = nullptr;
  for (const Expected& e : expected)
    if (e.path.find(c.expected) != std::string::npos) match = &e;
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(read_file(out), match->contents);
  EXPECT_EQ(file_write_time_ms(out), utc_ms(match->time));
  // No directories are made by extract_one.
  EXPECT_EQ(list_dir(work.path()), (std::vector<std::string>{"picture.out", "setup.exe"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtractOne, testing::ValuesIn(kOneCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TimeCase {
  const char* name;
  PACKAGE_TIME time;
};

const TimeCase kTimes[] = {
    {"MidnightIsMidnightUtc", package_time(2014, 10, 20, 0, 0, 0, 0)},
    {"HundredthsBecomeMilliseconds", package_time(1999, 12, 31, 23, 59, 59, 99)},
    {"LeapDay", package_time(2024, 2, 29, 12, 30, 15, 50)},
    {"Past2038", package_time(2040, 1, 19, 3, 14, 8, 1)},
};

class SetFileTime : public testing::TestWithParam<TimeCase> {};

TEST_P(SetFileTime, AppliesTheRecordedTimeAsUtc) {
  FarTimeZone zone;
  ScratchDir dir;
  ASSERT_TRUE(write_file(dir.at("f"), text_bytes("x")));
  ASSERT_EQ(set_file_time(&GetParam().time, dir.at("f").c_str()), 0);
  EXPECT_EQ(file_write_time_ms(dir.at("f")), utc_ms(GetParam().time));
}

INSTANTIATE_TEST_SUITE_P(Cases, SetFileTime, testing::ValuesIn(kTimes),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef _WIN32
TEST(SetFileTimeEdges, RunsInAZoneFarFromUtcWhenTheTestSetsOne) {
  if (!getenv("TZ")) GTEST_SKIP() << "no TZ given: the zone is the host's";
  TIME_ZONE_INFORMATION zone;
  GetTimeZoneInformation(&zone);
  EXPECT_NE(zone.Bias, 0);
}
#endif

TEST(SetFileTimeEdges, AMissingFileOrAnImpossibleTimeChangesNothing) {
  ScratchDir dir;
  const PACKAGE_TIME good = kOctober;
  EXPECT_EQ(set_file_time(&good, dir.at("absent").c_str()), -1);
  EXPECT_FALSE(path_exists(dir.at("absent")));
  ASSERT_TRUE(write_file(dir.at("f"), text_bytes("x")));
  ASSERT_EQ(set_file_time(&good, dir.at("f").c_str()), 0);
  const PACKAGE_TIME bad = package_time(2014, 13, 40, 25, 0, 0, 0);
  EXPECT_EQ(set_file_time(&bad, dir.at("f").c_str()), -1);
  EXPECT_EQ(file_write_time_ms(dir.at("f")), utc_ms(good));
}

#ifndef _WIN32
struct LimitCase {
  const char* name;
  bool deflate;
};

const LimitCase kLimits[] = {{"StoredFile", false}, {"DeflatedFile", true}};

class FileSizeLimit : public testing::TestWithParam<LimitCase> {};

// A write refused half way (as on a full disk; here a file-size limit of
// 128 KiB) is reported by name, counted, and leaves no cut-short file.
TEST_P(FileSizeLimit, AFileThatCannotBeWrittenWholeIsReportedAndRemoved) {
  ScratchDir work, target;
  PackageBuilder p;
  p.file("small.txt", text_bytes("fits"), false, kOctober);
  p.dir("bin");
  p.file("big.bin", GetParam().deflate ? repetitive_bytes(300000) : random_bytes(300000, 9),
         GetParam().deflate, kOctober);
  p.up();
  p.file("after.txt", text_bytes("still written"), false, kOctober);
  p.end();
  const int64_t tree_offset = write_checked(p, work.at("setup.exe"));

  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 131072;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  Progress progress;
  progress.target = &target;
  const int not_written = extract_tree(target.path().c_str(), work.at("setup.exe").c_str(),
                                       tree_offset, record_progress, &progress);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(not_written, 1);
  ASSERT_EQ(progress.failures.size(), 1u);
  EXPECT_EQ(progress.failures[0].first, "bin\\big.bin");
  EXPECT_NE(progress.failures[0].second.find("not written whole (File too large)"), std::string::npos)
      << progress.failures[0].second;
  EXPECT_FALSE(path_exists(target.at("bin/big.bin")));
  EXPECT_EQ(read_file(target.at("small.txt")), text_bytes("fits"));
  EXPECT_EQ(read_file(target.at("after.txt")), text_bytes("still written"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSizeLimit, testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

struct LinkCase {
  const char* name;
  // Puts links under target pointing into outside before the extraction.
  void (*prepare)(const std::string& target, const std::string& outside);
  int not_written;
  std::vector<std::string> failed_paths;
};

// The package of the link tests: a.txt, sub\x.txt and sub\inner\deep.txt.
void link_tree(PackageBuilder* p) {
  p->file("a.txt", text_bytes("from the package"), false, kOctober);
  p->dir("sub");
  p->file("x.txt", text_bytes("x"), false, kOctober);
  p->dir("inner");
  p->file("deep.txt", text_bytes("deep"), true, kOctober);
  p->up();
  p->up();
  p->end();
}

const LinkCase kLinks[] = {
    {"FileLinkIsReplacedNotWrittenThrough",
     [](const std::string& t, const std::string& o) {
       ASSERT_EQ(symlink((o + "/victim").c_str(), (t + "/a.txt").c_str()), 0);
     },
     0, {}},
    {"DanglingFileLinkCreatesNothingOutside",
     [](const std::string& t, const std::string& o) {
       ASSERT_EQ(symlink((o + "/new").c_str(), (t + "/a.txt").c_str()), 0);
     },
     0, {}},
    {"HardLinkIsCutLoose",
     [](const std::string& t, const std::string& o) {
       ASSERT_EQ(link((o + "/victim").c_str(), (t + "/a.txt").c_str()), 0);
     },
     0, {}},
    {"DirectoryLinkIsNotEntered",
     [](const std::string& t, const std::string& o) {
       ASSERT_EQ(symlink(o.c_str(), (t + "/sub").c_str()), 0);
     },
     2, {"sub", "sub\\x.txt", "sub\\inner\\deep.txt"}},
    {"LinkDeeperDownBlocksOnlyItsOwnRecords",
     [](const std::string& t, const std::string& o) {
       ASSERT_EQ(mkdir((t + "/sub").c_str(), 0755), 0);
       ASSERT_EQ(symlink(o.c_str(), (t + "/sub/inner").c_str()), 0);
     },
     1, {"sub\\inner", "sub\\inner\\deep.txt"}},
    {"FileInPlaceOfADirectory",
     [](const std::string& t, const std::string&) { ASSERT_TRUE(write_file(t + "/sub", text_bytes("f"))); },
     2, {"sub", "sub\\x.txt", "sub\\inner\\deep.txt"}},
};

class LinksInTheTarget : public testing::TestWithParam<LinkCase> {};

TEST_P(LinksInTheTarget, AreNeverWrittenThrough) {
  ScratchDir work, target, outside;
  ASSERT_TRUE(write_file(outside.at("victim"), text_bytes("precious")));
  PackageBuilder p;
  link_tree(&p);
  const int64_t tree_offset = write_checked(p, work.at("setup.exe"));
  GetParam().prepare(target.path(), outside.path());
  Progress progress;
  progress.target = &target;
  EXPECT_EQ(extract_tree(target.path().c_str(), work.at("setup.exe").c_str(), tree_offset,
                         record_progress, &progress),
            GetParam().not_written);
  // Nothing outside the target changed or appeared.
  EXPECT_EQ(list_dir(outside.path()), std::vector<std::string>{"victim"});
  EXPECT_EQ(read_file(outside.at("victim")), text_bytes("precious"));
  // a.txt is now a file of its own with the package's contents.
  EXPECT_EQ(platform_path_kind(target.at("a.txt").c_str()), PLATFORM_OTHER);
  EXPECT_EQ(read_file(target.at("a.txt")), text_bytes("from the package"));
  std::vector<std::string> failed;
  for (const auto& f : progress.failures) failed.push_back(f.first);
  EXPECT_EQ(failed, GetParam().failed_paths);
  if (!progress.failures.empty()) {
    EXPECT_NE(progress.failures[0].second.find("not entered"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinksInTheTarget, testing::ValuesIn(kLinks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractOneLinks, TheOutputPathIsReplacedWhenItIsALink) {
  ScratchDir work, outside;
  ASSERT_TRUE(write_file(outside.at("victim"), text_bytes("precious")));
  PackageBuilder p;
  link_tree(&p);
  const int64_t tree_offset = write_checked(p, work.at("setup.exe"));
  ASSERT_EQ(symlink(outside.at("victim").c_str(), work.at("picture.png").c_str()), 0);
  EXPECT_EQ(extract_one(work.at("setup.exe").c_str(), tree_offset, "a.txt", work.at("picture.png").c_str()), 1);
  EXPECT_EQ(read_file(outside.at("victim")), text_bytes("precious"));
  EXPECT_EQ(read_file(work.at("picture.png")), text_bytes("from the package"));
}
#endif

TEST(ExtractTreeFaults, StoredBytesThatEndEarlyAreReportedButKept) {
  ScratchDir work, target;
  PackageBuilder p;
  p.raw_data(text_bytes("xyz"));
  p.file_record("cut", 0, 100000, 0, kMillennium);
  p.end();
  Progress progress;
  progress.target = &target;
  EXPECT_EQ(extract_tree(target.path().c_str(), work.at("setup.exe").c_str(),
                         write_checked(p, work.at("setup.exe")), record_progress, &progress),
            1);
  EXPECT_EQ(read_file(target.at("cut")), text_bytes("xyz"));
  ASSERT_EQ(progress.failures.size(), 1u);
  EXPECT_EQ(progress.failures[0].first, "cut");
  EXPECT_NE(progress.failures[0].second.find("cut short"), std::string::npos);
}

}  // namespace
