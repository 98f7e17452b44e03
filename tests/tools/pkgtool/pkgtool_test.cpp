// pkgtool as a real process: exit codes and one-line errors for bad input,
// help texts, and the round trip pack -> verify -> list -> extract.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "package.h"
#include "test_support.h"

extern char** environ;

namespace {

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs pkgtool with args, standard output and error going to files.
ToolRun pkgtool(const std::vector<std::string>& args) {
  ScratchDir io;
  const std::string out = io.at("out"), err = io.at("err");
  std::vector<std::string> all = {PKGTOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ToolRun run{-1, "", ""};
  if (posix_spawn(&pid, PKGTOOL, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

void set_mtime(const std::string& path, time_t seconds, long nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = nanoseconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A source tree with nesting, an empty directory and file, non-ASCII names,
// and both compressible and random contents.
struct Source {
  ScratchDir dir;
  std::string stub, script, tree;
  Source() {
    stub = dir.at("stub.exe");
    script = dir.at("setup.txt");
    tree = dir.at("tree");
    write_file(stub, Bytes(STUB_SIZE, 0x90));
    write_file(script, text_bytes("[locale]\nT\nL\nC:\\T\nStart\nCancel\nWriting\n[install]\necho hi\n[]\n"));
    mkdir(tree.c_str(), 0755);
    mkdir((tree + "/bin").c_str(), 0755);
    mkdir((tree + "/bin/deeper").c_str(), 0755);
    mkdir((tree + "/empty dir").c_str(), 0755);
    write_file(tree + "/top.txt", repetitive_bytes(20000));
    write_file(tree + "/bin/random.bin", random_bytes(70000, 11));
    write_file(tree + "/bin/deeper/big.log", repetitive_bytes(1 << 20));
    write_file(tree + "/bin/zero", Bytes());
    write_file(tree + "/Grüße 日本.txt", text_bytes("non-ascii"));
    set_mtime(tree + "/top.txt", 1413763200, 570000000);  // 2014-10-20 00:00:00.57 UTC
    set_mtime(tree + "/bin/random.bin", 946684799, 990000000);
  }
  std::vector<std::string> pack_args(const std::string& out) const {
    return {"pack", "--stub", stub, "--script", script, "--tree", tree, "-o", out};
  }
};

// Relative path -> contents and modification time (to 10 ms), for files;
// directories map to an empty marker.
std::map<std::string, std::pair<Bytes, int64_t>> snapshot(const std::string& root,
                                                          const std::string& rel = "") {
  std::map<std::string, std::pair<Bytes, int64_t>> all;
  for (const std::string& name : list_dir(root + rel)) {
    const std::string path = rel + "/" + name;
    if (is_directory(root + path)) {
      all[path + "/"] = {Bytes(), 0};
      auto inner = snapshot(root, path);
      all.insert(inner.begin(), inner.end());
    } else {
      all[path] = {read_file(root + path), file_write_time_ms(root + path) / 10};
    }
  }
  return all;
}

struct RoundTripCase {
  const char* name;
  std::vector<std::string> options;
  const char* big_log_flag;
  const char* random_flag;
};

const RoundTripCase kRoundTrips[] = {
    {"DefaultLevel", {}, "deflated", "stored"},
    {"Store", {"--store"}, "stored", "stored"},
    {"FastestLevel", {"--level", "1"}, "deflated", "stored"},
    {"BestLevel", {"--level", "9"}, "deflated", "stored"},
    {"LevelZeroNeverShrinksSoStores", {"--level", "0"}, "stored", "stored"},
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, PackVerifyListExtractGivesBackTheSourceTree) {
  Source source;
  const std::string package = source.dir.at("setup.exe");
  std::vector<std::string> args = source.pack_args(package);
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  ToolRun pack = pkgtool(args);
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(pack.err, "");  // no bar when standard error is not a terminal

  ToolRun verify = pkgtool({"verify", package});
  EXPECT_EQ(verify.status, 0);
  EXPECT_NE(verify.out.find("valid"), std::string::npos) << verify.out;

  ToolRun list = pkgtool({"list", package});
  ASSERT_EQ(list.status, 0) << list.err;
  auto line_of = [&](const std::string& path) {
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);)
      if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
        return line;
    return std::string();
  };
  EXPECT_NE(line_of("bin\\deeper\\big.log").find(GetParam().big_log_flag), std::string::npos) << list.out;
  EXPECT_NE(line_of("bin\\random.bin").find(GetParam().random_flag), std::string::npos) << list.out;
  EXPECT_NE(line_of("top.txt").find("2014-10-20 00:00:00.57"), std::string::npos) << list.out;
  EXPECT_EQ(line_of("bin\\zero").substr(0, 15), "file          0");
  EXPECT_NE(line_of("empty dir").find("dir"), std::string::npos);
  EXPECT_NE(list.out.find("3 directories, 5 files"), std::string::npos) << list.out;

  const std::string target = source.dir.at("out");
  ToolRun extract = pkgtool({"extract", package, target});
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(snapshot(target), snapshot(source.tree));

  PACKAGE_INFO info;
  ASSERT_EQ(check_package(package.c_str(), &info), PACKAGE_VALID);
  EXPECT_EQ(Bytes(info.script, info.script + info.script_length), read_file(source.script));
  package_info_free(&info);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pack, TheSameTreeGivesTheSameBytes) {
  Source source;
  ASSERT_EQ(pkgtool(source.pack_args(source.dir.at("a.exe"))).status, 0);
  ASSERT_EQ(pkgtool(source.pack_args(source.dir.at("b.exe"))).status, 0);
  EXPECT_EQ(read_file(source.dir.at("a.exe")), read_file(source.dir.at("b.exe")));
  EXPECT_FALSE(path_exists(source.dir.at("a.exe.data-part")));
}

struct ErrorCase {
  const char* name;
  // Builds the arguments in a prepared source (and may change it).
  std::function<std::vector<std::string>(Source&)> args;
  int status;
  const char* message;
};

std::string packed(Source& s) {
  const std::string out = s.dir.at("good.exe");
  pkgtool(s.pack_args(out));
  return out;
}

std::string corrupted(Source& s) {
  const std::string out = packed(s);
  Bytes bytes = read_file(out);
  bytes[bytes.size() / 2] ^= 1;
  write_file(out, bytes);
  return out;
}

const ErrorCase kErrors[] = {
    {"NoCommand", [](Source&) { return std::vector<std::string>{}; }, 2, "no command"},
    {"UnknownCommand", [](Source&) { return std::vector<std::string>{"frob"}; }, 2, "unknown command frob"},
    {"PackWithoutTree",
     [](Source& s) { return std::vector<std::string>{"pack", "--stub", s.stub, "--script", s.script, "-o", "x"}; },
     2, "pack needs --stub, --script, --tree and -o"},
    {"PackWithABadLevel",
     [](Source& s) { auto a = s.pack_args(s.dir.at("x")); a.push_back("--level"); a.push_back("12"); return a; },
     2, "--level takes a number from 0 to 9"},
    {"PackWithAMissingStub",
     [](Source& s) { auto a = s.pack_args(s.dir.at("x")); a[2] = s.dir.at("absent"); return a; }, 1,
     "cannot read"},
    {"PackWithAStubOfTheWrongSize",
     [](Source& s) { write_file(s.stub, Bytes(10, 0)); return s.pack_args(s.dir.at("x")); }, 1,
     "is 10 bytes; a stub is exactly 786432 bytes"},
    {"PackWithAMissingScript",
     [](Source& s) { auto a = s.pack_args(s.dir.at("x")); a[4] = s.dir.at("absent"); return a; }, 1,
     "cannot read"},
    {"PackWithATreeThatIsAFile",
     [](Source& s) { auto a = s.pack_args(s.dir.at("x")); a[6] = s.script; return a; }, 1,
     "is not a directory"},
    {"PackIntoAMissingDirectory",
     [](Source& s) { return s.pack_args(s.dir.at("no/such/dir/x.exe")); }, 1, "cannot write"},
    {"PackANameWithABackslash",
     [](Source& s) { write_file(s.tree + "/bad\\name", Bytes(1, 0)); return s.pack_args(s.dir.at("x")); }, 1,
     "cannot pack"},
    {"PackANameOfDotsOnly",
     [](Source& s) { write_file(s.tree + "/...", Bytes(1, 0)); return s.pack_args(s.dir.at("x")); }, 1,
     "only dots and spaces"},
    {"VerifyAMissingFile", [](Source& s) { return std::vector<std::string>{"verify", s.dir.at("absent")}; }, 2,
     "cannot read"},
    {"VerifyADirectory", [](Source& s) { return std::vector<std::string>{"verify", s.tree}; }, 2,
     "is a directory"},
    {"VerifyATextFile", [](Source& s) { return std::vector<std::string>{"verify", s.script}; }, 2,
     "not a package"},
    {"VerifyABareStub", [](Source& s) { return std::vector<std::string>{"verify", s.stub}; }, 2,
     "no package"},
    {"VerifyACorruptedPackage", [](Source& s) { return std::vector<std::string>{"verify", corrupted(s)}; }, 1,
     "corrupted"},
    {"ListACorruptedPackage", [](Source& s) { return std::vector<std::string>{"list", corrupted(s)}; }, 1,
     "corrupted"},
    {"ExtractACorruptedPackage",
     [](Source& s) { return std::vector<std::string>{"extract", corrupted(s), s.dir.at("out")}; }, 1,
     "corrupted"},
    {"ExtractIntoAPathUnderAFile",
     [](Source& s) { return std::vector<std::string>{"extract", packed(s), s.script + "/sub"}; }, 3,
     "cannot write into"},
    {"ExtractWithoutATarget", [](Source& s) { return std::vector<std::string>{"extract", packed(s)}; }, 2,
     "extract takes PACKAGE and DIR"},
};

class BadInput : public testing::TestWithParam<ErrorCase> {};

TEST_P(BadInput, EndsWithAOneLineErrorAndItsExitCode) {
  Source source;
  const ToolRun run = pkgtool(GetParam().args(source));
  EXPECT_EQ(run.status, GetParam().status);
  ASSERT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_EQ(run.err.rfind("pkgtool: ", 0), 0u) << run.err;
  // The error is the first line (a usage text may follow it).
  EXPECT_NE(run.err.substr(0, run.err.find('\n')).find(GetParam().message), std::string::npos);
  EXPECT_FALSE(path_exists(source.dir.at("out")) && GetParam().status == 1);
  EXPECT_FALSE(path_exists(source.dir.at("x")));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs pkgtool with a terminal as its standard output and error; returns
// what the terminal received, and the exit status in *status.
std::string on_terminal(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> all = {PKGTOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(PKGTOOL, argv.data());
    _exit(127);
  }
  std::string seen;
  if (pid < 0) return seen;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has closed the terminal
    seen.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return seen;
}

TEST(ProgressBar, IsDrawnOnATerminalForLongWork) {
  Source source;
  write_file(source.tree + "/large.bin", random_bytes(9 << 20, 5));
  const std::string package = source.dir.at("setup.exe");
  int status = -1;
  const std::string pack = on_terminal(source.pack_args(package), &status);
  EXPECT_EQ(status, 0) << pack;
  EXPECT_NE(pack.find("pack ["), std::string::npos) << pack;
  EXPECT_NE(pack.find("] 100%"), std::string::npos) << pack;
  const std::string extract = on_terminal({"extract", package, source.dir.at("out")}, &status);
  EXPECT_EQ(status, 0) << extract;
  EXPECT_NE(extract.find("extract ["), std::string::npos) << extract;
  EXPECT_NE(extract.find("] 100%"), std::string::npos) << extract;
  EXPECT_EQ(read_file(source.dir.at("out/large.bin")), random_bytes(9 << 20, 5));
}

TEST(ProgressBar, IsNotDrawnForShortWorkEvenOnATerminal) {
  Source source;
  int status = -1;
  const std::string pack = on_terminal(source.pack_args(source.dir.at("setup.exe")), &status);
  EXPECT_EQ(status, 0);
  // Nothing but the one-line summary: no bar.
  EXPECT_EQ(pack.find('['), std::string::npos) << pack;
  EXPECT_EQ(pack.rfind("packed 5 files in 3 directories: ", 0), 0u) << pack;
  EXPECT_EQ(pack.find('\n'), pack.size() - 1) << pack;
}

TEST(Help, EveryCommandDescribesItself) {
  const ToolRun top = pkgtool({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char* command : {"pack", "list", "verify", "extract"}) {
    EXPECT_NE(top.out.find(command), std::string::npos);
    const ToolRun help = pkgtool({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.out.rfind(std::string("usage: pkgtool ") + command, 0), 0u) << help.out;
  }
}

TEST(Extract, SkipsHostileRecordsAndSaysSo) {
  // A package whose tree holds a ".." directory: the rest is extracted, the
  // exit status tells that records were not written.
  ScratchDir dir;
  PackageBuilder p;
  p.file("fine", text_bytes("ok"), false, package_time(2014, 10, 20, 0, 0, 0, 0));
  p.raw_tree(Bytes{TREE_DIR, '.', '.', 0, 0, 0, 0, 0});
  p.file("escaped", text_bytes("bad"), false, package_time(2014, 10, 20, 0, 0, 0, 0));
  p.up();
  p.file_record("bell\x07\x1b[2J", 0, 0, 0, package_time(2014, 10, 20, 0, 0, 0, 0));
  p.end();
  ASSERT_TRUE(p.write(dir.at("setup.exe")));
  const ToolRun run = pkgtool({"extract", dir.at("setup.exe"), dir.at("inner/out")});
  EXPECT_EQ(run.status, 3);  // "inner" does not exist: only the last level is made
  mkdir(dir.at("inner").c_str(), 0755);
  const ToolRun again = pkgtool({"extract", dir.at("setup.exe"), dir.at("inner/out")});
  EXPECT_EQ(again.status, 3);
  EXPECT_NE(again.err.find("2 records"), std::string::npos) << again.err;
  EXPECT_EQ(list_dir(dir.at("inner/out")), std::vector<std::string>{"fine"});
  EXPECT_EQ(list_dir(dir.at("inner")), std::vector<std::string>{"out"});
  const ToolRun list = pkgtool({"list", dir.at("setup.exe")});
  EXPECT_NE(list.out.find("(skipped: unsafe name or path)"), std::string::npos) << list.out;
  // A name's control characters never reach the terminal.
  EXPECT_NE(list.out.find("bell??[2J (skipped"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
}

}  // namespace
