// pkgtool as a real process: exit codes and one-line errors for bad input,
// help texts, and the round trip pack -> verify -> list -> extract.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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
#include "package_writer.h"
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

// Starts pkgtool with a terminal as its standard output and error; returns
// its pid (negative when it could not be started) and the terminal's
// master side in *master.
pid_t start_on_terminal(const std::vector<std::string>& args, int* master) {
  std::vector<std::string> all = {PKGTOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  *master = -1;
  const pid_t pid = forkpty(master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(PKGTOOL, argv.data());
    _exit(127);
  }
  return pid;
}

// Runs pkgtool with a terminal as its standard output and error; returns
// what the terminal received, and the exit status in *status.
std::string on_terminal(const std::vector<std::string>& args, int* status) {
  int master = -1;
  const pid_t pid = start_on_terminal(args, &master);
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

// Runs pkgtool in a child that first calls prepare (limits, user); output
// and errors go to files.
ToolRun pkgtool_in(const std::vector<std::string>& args, const std::function<void()>& prepare) {
  ScratchDir io;
  const std::string out = io.at("out"), err = io.at("err");
  std::vector<std::string> all = {PKGTOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  ToolRun run{-1, "", ""};
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(o, 1);
    dup2(e, 2);
    prepare();
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return run;
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

std::vector<std::string> names_in(const std::string& dir) { return list_dir(dir); }

// --- pack: paths the setup program cannot install -------------------------

struct BadNameCase {
  const char* name;
  std::string file_name;
  const char* rule;
};

const BadNameCase kBadNames[] = {
    {"QuestionMark", "what?.txt", "cannot hold ? * < > | or \""},
    {"Star", "a*b", "cannot hold ?"},
    {"Less", "a<b", "cannot hold ?"},
    {"Greater", "a>b", "cannot hold ?"},
    {"Bar", "a|b", "cannot hold ?"},
    {"Quote", "say \"hi\"", "cannot hold ?"},
    {"TrailingDot", "name.", "trailing dot or space"},
    {"TrailingSpace", "name ", "trailing dot or space"},
    {"DeviceCon", "CON", "device names"},
    {"DeviceNulWithExtension", "nul.txt", "device names"},
    {"DeviceComWithTwoExtensions", "com1.tar.gz", "device names"},
    {"DeviceLptInMixedCase", "Lpt9", "device names"},
    {"DeviceAuxWithSpaceBeforeTheDot", "AUX .log", "device names"},
    {"NotUtf8", "bad\xff\xfe.txt", "not valid UTF-8"},
    {"OverlongUtf8", "slash\xc0\xaf", "not valid UTF-8"},
    {"BeyondU+FFFF", "smile\xF0\x9F\x98\x80.txt", "beyond U+FFFF"},
};

class PackRefusesName : public testing::TestWithParam<BadNameCase> {};

TEST_P(PackRefusesName, NamesThePathAndTheRuleAndWritesNothing) {
  Source source;
  write_file(source.tree + "/bin/" + GetParam().file_name, text_bytes("x"));
  const ToolRun run = pkgtool(source.pack_args(source.dir.at("x.exe")));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot pack " + source.tree + "/bin/" + GetParam().file_name + ": "),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find(GetParam().rule), std::string::npos) << run.err;
  EXPECT_FALSE(path_exists(source.dir.at("x.exe")));
  EXPECT_EQ(names_in(source.dir.path()), (std::vector<std::string>{"setup.txt", "stub.exe", "tree"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PackRefusesName, testing::ValuesIn(kBadNames),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(PackNames, EveryOffendingPathIsNamedNotOnlyTheFirst) {
  Source source;
  mkdir((source.tree + "/CON").c_str(), 0755);
  write_file(source.tree + "/CON/inner?.txt", text_bytes("x"));
  write_file(source.tree + "/Readme.txt", text_bytes("1"));
  write_file(source.tree + "/README.TXT", text_bytes("2"));
  write_file(source.tree + "/\xc3\x84rger", text_bytes("3"));  // Ärger
  write_file(source.tree + "/\xc3\xa4rger", text_bytes("4"));  // ärger
  write_file(source.tree + "/bin/trailing.", text_bytes("5"));
  const ToolRun run = pkgtool(source.pack_args(source.dir.at("x.exe")));
  EXPECT_EQ(run.status, 1);
  for (const char* path : {"/CON:", "/CON/inner?.txt:", "/bin/trailing.:"})
    EXPECT_NE(run.err.find(source.tree + path), std::string::npos) << path << "\n" << run.err;
  EXPECT_NE(run.err.find("Readme.txt: differs from README.TXT only in letter case"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("\xc3\xa4rger: differs from \xc3\x84rger only in letter case"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("5 paths cannot be installed"), std::string::npos) << run.err;
  EXPECT_FALSE(path_exists(source.dir.at("x.exe")));
}

TEST(PackNames, NamesThatOnlyLookLikeDevicesArePacked) {
  Source source;
  for (const char* name : {"CONSOLE.txt", "COM10", "x.con", "LPT0", "nul-device", "\xc3\xa4.txt"})
    write_file(source.tree + "/" + name, text_bytes(name));
  const ToolRun run = pkgtool(source.pack_args(source.dir.at("x.exe")));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST(PackNames, APathLongerThanReadersAcceptIsRefusedByName) {
  Source source;
  std::string dir = source.tree;
  for (int i = 0; i < 5; i++) {
    dir += "/" + std::string(240, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  }
  write_file(dir + "/leaf.txt", text_bytes("deep"));
  const ToolRun run = pkgtool(source.pack_args(source.dir.at("x.exe")));
  EXPECT_EQ(run.status, 1);
  // The fifth directory already passes 1023 bytes (5 * 240 + 4 separators).
  EXPECT_NE(run.err.find("cannot pack " + dir + ": its path inside the package is 1204 bytes; readers "
                         "accept at most 1023"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(path_exists(source.dir.at("x.exe")));
}

// --- pack: the output ------------------------------------------------------

struct OutputCase {
  const char* name;
  std::function<std::string(Source&)> output;
  const char* message;
};

const OutputCase kOutputs[] = {
    {"ADirectory", [](Source& s) { mkdir(s.dir.at("outdir").c_str(), 0755); return s.dir.at("outdir"); },
     "is a directory; name the file to write"},
    {"TheStub", [](Source& s) { return s.stub; }, "is the stub given with --stub"},
    {"TheScript", [](Source& s) { return s.script; }, "is the script given with --script"},
    {"TheScriptByAnotherName",
     [](Source& s) { link(s.script.c_str(), s.dir.at("alias").c_str()); return s.dir.at("alias"); },
     "is the script given with --script"},
    {"InsideTheTree", [](Source& s) { return s.tree + "/bin/setup.exe"; }, "lies inside the tree being packed"},
    {"InsideTheTreeThroughALink",
     [](Source& s) { symlink(s.tree.c_str(), s.dir.at("via").c_str()); return s.dir.at("via/setup.exe"); },
     "lies inside the tree being packed"},
};

class PackOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(PackOutput, IsRefusedAtOnceAndNothingIsTouched) {
  Source source;
  const std::string output = GetParam().output(source);
  const Bytes stub = read_file(source.stub), script = read_file(source.script);
  const ToolRun run = pkgtool(source.pack_args(output));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("pkgtool: -o " + output + " ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read_file(source.stub), stub);
  EXPECT_EQ(read_file(source.script), script);
  EXPECT_FALSE(path_exists(source.tree + "/bin/setup.exe"));
  if (std::string(GetParam().name) == "ADirectory") {
    EXPECT_TRUE(is_directory(output));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PackOutput, testing::ValuesIn(kOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// Files beside the output other than the output itself (temporary files).
std::vector<std::string> leftovers(const ScratchDir& dir) {
  std::vector<std::string> left;
  for (const std::string& name : list_dir(dir.path()))
    if (name.find(".part-") != std::string::npos || name.find(".data-") != std::string::npos)
      left.push_back(name);
  return left;
}

struct LateFailureCase {
  const char* name;
  std::function<void(Source&)> prepare_tree;
  std::function<void()> in_child;
  const char* message;
};

const LateFailureCase kLateFailures[] = {
    // Root reads anything, so the pack runs as an unprivileged user then.
    {"AnUnreadableTreeFile",
     [](Source& s) {
       write_file(s.tree + "/zz-last.bin", text_bytes("secret"));
       chmod((s.tree + "/zz-last.bin").c_str(), 0);
       chmod(s.dir.path().c_str(), 0777);
     },
     [] {
       if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
     },
     "cannot read"},
    {"AFileSizeLimitWhileWriting", [](Source&) {},
     [] {
       signal(SIGXFSZ, SIG_IGN);
       struct rlimit limit = {256 * 1024, 256 * 1024};
       setrlimit(RLIMIT_FSIZE, &limit);
     },
     "cannot write"},
};

class PackLateFailure : public testing::TestWithParam<LateFailureCase> {};

TEST_P(PackLateFailure, LeavesTheExistingOutputAsItWas) {
  Source source;
  const std::string output = source.dir.at("setup.exe");
  ASSERT_TRUE(write_file(output, text_bytes("the previous installer")));
  chmod(output.c_str(), 0666);
  GetParam().prepare_tree(source);
  const ToolRun run = pkgtool_in(source.pack_args(output), GetParam().in_child);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  EXPECT_EQ(read_file(output), text_bytes("the previous installer"));
  EXPECT_EQ(leftovers(source.dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, PackLateFailure, testing::ValuesIn(kLateFailures),
                         [](const auto& info) { return std::string(info.param.name); });

class PackInterrupted : public testing::TestWithParam<int> {};

// A long pack on a terminal, stopped by a signal once it is writing: the
// temporary files go, the old output stays and the bar's line is ended.
TEST_P(PackInterrupted, RemovesItsTemporaryFilesAndKeepsTheOldOutput) {
  Source source;
  const std::string output = source.dir.at("setup.exe");
  ASSERT_TRUE(write_file(output, text_bytes("the previous installer")));
  // 3 GiB of zeros that take no disk space but a while to deflate.
  const int fd = open((source.tree + "/sparse.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
  close(fd);
  int master = -1;
  const pid_t pid = start_on_terminal(source.pack_args(output), &master);
  ASSERT_GT(pid, 0);
  std::string seen;
  bool signalled = false;
  const time_t deadline = time(nullptr) + 300;
  for (;;) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the child is gone
      seen.append(buffer, static_cast<size_t>(n));
    }
    if (!signalled && seen.find("pack [") != std::string::npos && leftovers(source.dir).size() == 2) {
      kill(pid, GetParam());
      signalled = true;
    }
    if (time(nullptr) > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(signalled) << seen;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
  EXPECT_EQ(read_file(output), text_bytes("the previous installer"));
  EXPECT_EQ(leftovers(source.dir), std::vector<std::string>{});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), '\n') << seen;
}

INSTANTIATE_TEST_SUITE_P(Signals, PackInterrupted, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) { return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM"); });

// --- pack: the script ------------------------------------------------------

struct ScriptCase {
  const char* name;
  std::string script;
  bool strict;
  int status;
  const char* message;  // in standard error; null: nothing there
};

const std::string kLocale = "[locale]\nT\nL\nC:\\T\nStart\nCancel\nWriting\n";

const ScriptCase kScripts[] = {
    {"Fine", kLocale + "[install]\necho\n[]\n", false, 0, nullptr},
    {"FineWithAPictureInTheTree", kLocale + "bin\\random.bin\n[]\n", false, 0, nullptr},
    // Warnings: an unattended run needs no window texts.
    {"NoLocaleSection", "[install]\necho\n[]\n", false, 0, "warning: the script has no [locale] section"},
    {"LocaleTooShort", "[locale]\nT\nL\nC:\\T\nStart\n[install]\n[]\n", false, 0,
     "setup.txt:1: warning: [locale] has 4 lines; it needs six"},
    {"LocalisedLocaleTooShort", kLocale + "[locale.de]\nT\nL\n[]\n", false, 0,
     "setup.txt:8: warning: [locale.de] has 2 lines"},
    {"StrictMakesAShortLocaleAnError", "[locale]\nSetup,Setup\n[]\n", true, 1,
     "setup.txt:1: error: [locale] has 1 lines"},
    {"ByteOrderMark", "\xEF\xBB\xBF" + kLocale + "[]\n", false, 1, "setup.txt:1: error: the script starts with a byte-order mark"},
    {"NoFinalHeader", kLocale + "[install]\necho\n", false, 0, "setup.txt:9: warning: the script does not end with the line []"},
    {"NotUtf8", kLocale + "[install]\necho \xe9t\xe9\n[]\n", false, 1, "setup.txt:9: error: the script is not UTF-8"},
    {"PictureNotInTheTree", kLocale + "pics\\logo.png\n[]\n", false, 0,
     "setup.txt:8: warning: the picture pics\\logo.png is not a file in the tree"},
    {"PictureWithSlashes", kLocale + "bin/random.bin\n[]\n", false, 0, "(paths inside the package use \\)"},
    {"HeaderInTheWrongCase", kLocale + "[Install]\necho\n[]\n", false, 0,
     "setup.txt:8: warning: [Install] is not a section the setup program reads: section names are lower case ([install])"},
    {"StrictMakesWarningsErrors", kLocale + "[Install]\necho\n[]\n", true, 1, "setup.txt:8: error: [Install]"},
};

class PackScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(PackScript, IsCheckedBeforeAnythingIsWritten) {
  Source source;
  write_file(source.script, text_bytes(GetParam().script));
  std::vector<std::string> args = source.pack_args(source.dir.at("x.exe"));
  if (GetParam().strict) args.push_back("--strict");
  const ToolRun run = pkgtool(args);
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  if (GetParam().message) {
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
  } else {
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(path_exists(source.dir.at("x.exe")), GetParam().status == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackScript, testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pack, EndsWithAOneLineSummary) {
  Source source;
  const ToolRun run = pkgtool(source.pack_args(source.dir.at("x.exe")));
  ASSERT_EQ(run.status, 0);
  const uint64_t out = read_file(source.dir.at("x.exe")).size() - STUB_SIZE - PACKAGE_DIGEST_SIZE;
  EXPECT_EQ(run.out.rfind("packed 5 files in 3 directories: " + std::to_string(20000 + 70000 + (1 << 20) + 9) +
                              " bytes in, " + std::to_string(out) + " bytes out (",
                          0),
            0u)
      << run.out;
  EXPECT_NE(run.out.find(" s -> " + source.dir.at("x.exe") + "\n"), std::string::npos) << run.out;
}

// --- verify, list, extract and script agree on hostile packages -----------

// A block frame whose size field claims `claimed` stored bytes.
Bytes framed(uint8_t flag, uint32_t claimed, const Bytes& stored) {
  return cat({Bytes{flag}, u32_bytes(claimed), stored});
}

struct HostilePackageCase {
  const char* name;
  std::function<Bytes()> after_digest;
  const char* problem;
};

const Bytes kGoodScript = text_bytes(kLocale + "[]\n");

const HostilePackageCase kHostilePackages[] = {
    {"TreeBlockFramedPastTheEnd",
     [] { return cat({framed(0, kGoodScript.size(), kGoodScript), framed(0, 4000, Bytes{3, 'a', 0})}); },
     "the tree block runs past the end of the file"},
    {"ScriptThatExpandsHugely",
     [] {
       const Bytes bomb = deflated(Bytes(64 << 20, ' '), 9);  // about 64 KiB
       return cat({framed(1, bomb.size(), bomb), framed(0, 1, Bytes{0}), u32_bytes(0)});
     },
     "the script block expands beyond its 4 MiB bound"},
};

class HostilePackage : public testing::TestWithParam<HostilePackageCase> {};

TEST_P(HostilePackage, EveryCommandCallsItCorrupted) {
  ScratchDir dir;
  const std::string package = dir.at("hostile.exe");
  ASSERT_TRUE(write_file(package, hand_framed(GetParam().after_digest())));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"verify", package}, {"list", package}, {"script", package},
        {"extract", package, dir.at("out")}}) {
    const ToolRun run = pkgtool(args);
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.err, "pkgtool: " + package + ": corrupted (" + GetParam().problem + ")\n") << args[0];
  }
  EXPECT_FALSE(path_exists(dir.at("out")));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePackage, testing::ValuesIn(kHostilePackages),
                         [](const auto& info) { return std::string(info.param.name); });

// --- extract: files that cannot be written ----------------------------------

// A package with a small file, a 300,000-byte one and another small one.
std::string three_files(const ScratchDir& dir) {
  PackageBuilder p;
  p.file("a.txt", text_bytes("small"), false, package_time(2014, 10, 20, 0, 0, 0, 0));
  p.file("big.bin", random_bytes(300000, 4), false, package_time(2014, 10, 20, 0, 0, 0, 0));
  p.file("c.txt", text_bytes("small too"), false, package_time(2014, 10, 20, 0, 0, 0, 0));
  p.end();
  p.write(dir.at("setup.exe"));
  return dir.at("setup.exe");
}

TEST(ExtractFaults, PastAFileSizeLimitTheFileIsNamedRemovedAndCounted) {
  ScratchDir dir;
  const std::string package = three_files(dir);
  const ToolRun run = pkgtool_in({"extract", package, dir.at("out")}, [] {
    struct rlimit limit = {131072, 131072};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("pkgtool: big.bin: not written whole (File too large)\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("1 records of " + package + " were not written"), std::string::npos) << run.err;
  EXPECT_EQ(list_dir(dir.at("out")), (std::vector<std::string>{"a.txt", "c.txt"}));
}

TEST(ExtractFaults, OnAFullDiskTheFileIsNamedRemovedAndCounted) {
  ScratchDir dir;
  const std::string package = three_files(dir);
  mkdir(dir.at("out").c_str(), 0755);
  // A 128 KiB tmpfs in a private mount namespace; the listing is taken
  // inside, before the namespace (and the tmpfs) goes.
  const ToolRun run = pkgtool_in({}, [&] {
    execlp("unshare", "unshare", "-rm", "sh", "-c",
           "mount -t tmpfs -o size=128k none \"$1\" || exit 99; \"$2\" extract \"$3\" \"$1\"; s=$?; "
           "ls \"$1\"; exit $s",
           "sh", dir.at("out").c_str(), PKGTOOL, package.c_str(), static_cast<char*>(nullptr));
    _exit(99);
  });
  if (run.status == 99) GTEST_SKIP() << "no private mount namespace here: " << run.err;
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("pkgtool: big.bin: not written whole (No space left on device)\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "a.txt\nc.txt\n");
}

TEST(ExtractFaults, LinksInTheTargetAreNotWrittenThroughAndAreNamed) {
  ScratchDir dir, outside;
  write_file(outside.at("victim"), text_bytes("precious"));
  PackageBuilder p;
  p.file("a.txt", text_bytes("new"), false, package_time(2014, 10, 20, 0, 0, 0, 0));
  p.dir("sub");
  p.file("x.txt", text_bytes("x"), false, package_time(2014, 10, 20, 0, 0, 0, 0));
  p.up();
  p.end();
  ASSERT_TRUE(p.write(dir.at("setup.exe")));
  mkdir(dir.at("out").c_str(), 0755);
  symlink(outside.at("victim").c_str(), dir.at("out/a.txt").c_str());
  symlink(outside.path().c_str(), dir.at("out/sub").c_str());
  const ToolRun run = pkgtool({"extract", dir.at("setup.exe"), dir.at("out")});
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("pkgtool: sub: not entered: a link stands in its place\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("pkgtool: sub\\x.txt: skipped: inside a directory that was not entered\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(read_file(outside.at("victim")), text_bytes("precious"));
  EXPECT_EQ(list_dir(outside.path()), std::vector<std::string>{"victim"});
  EXPECT_EQ(read_file(dir.at("out/a.txt")), text_bytes("new"));
}

// --- what a user of the tool expects ---------------------------------------

TEST(Usage, VersionHelpAndExitCodes) {
  const ToolRun version = pkgtool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("pkgtool ", 0), 0u);
  EXPECT_NE(version.out.find("stub size " + std::to_string(STUB_SIZE)), std::string::npos);
  for (const char* command : {"pack", "list", "verify", "extract", "script"}) {
    const ToolRun help = pkgtool({"help", command});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, pkgtool({command, "--help"}).out) << command;
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos) << command;
  }
}

struct MistakeCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

const MistakeCase kMistakes[] = {
    {"SwappedLetters", {"lsit", "x"}, "unknown command lsit; did you mean list?"},
    {"OneLetterOff", {"extrakt"}, "unknown command extrakt; did you mean extract?"},
    {"HelpForAMistypedCommand", {"help", "verfy"}, "unknown command verfy; did you mean verify?"},
    {"NothingNear", {"frobnicate"}, "unknown command frobnicate\n"},
    {"MissingOptionsAreNamed", {"pack", "--stub", "s", "--tree", "t"}, "missing: --script -o"},
    {"OptionWithoutItsValue", {"pack", "--stub"}, "--stub needs a value"},
};

class Mistakes : public testing::TestWithParam<MistakeCase> {};

TEST_P(Mistakes, AreNamedWithWhatToDo) {
  const ToolRun run = pkgtool(GetParam().args);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, Mistakes, testing::ValuesIn(kMistakes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScriptCommand, PrintsTheEmbeddedScriptByteForByte) {
  Source source;
  const std::string package = packed(source);
  const ToolRun run = pkgtool({"script", package});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(text_bytes(run.out), read_file(source.script));
}

TEST(List, ShowsTheOriginalSizeBesideTheStoredOne) {
  Source source;
  const ToolRun run = pkgtool({"list", packed(source)});
  ASSERT_EQ(run.status, 0);
  std::istringstream lines(run.out);
  std::string line, big;
  while (std::getline(lines, line))
    if (line.find("big.log") != std::string::npos) big = line;
  std::istringstream fields(big);
  std::string kind, stored, original;
  fields >> kind >> stored >> original;
  EXPECT_LT(std::stoul(stored), 1u << 20);
  EXPECT_EQ(original, std::to_string(1 << 20)) << big;
  EXPECT_NE(run.out.find(std::to_string(20000 + 70000 + (1 << 20) + 9) + " original bytes"), std::string::npos)
      << run.out;
}

}  // namespace
