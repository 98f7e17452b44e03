// Black-box tests of the real powerwatch: each test installs the agent in a
// temporary directory with a recording stand-in `shutdown` first on PATH and
// a recording shutdown.sh, runs it (in a private network namespace when the
// machine allows one), and talks to it over loopback UDP.
//
// "Nothing happened" is never concluded from silence alone: where possible a
// control alert sent behind the case must run shutdown.sh, which proves the
// case was read and did not set the latch; otherwise the test waits a short
// bounded time after seeing the datagram drained from the socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agent_harness.h"

using namespace agent_harness;

namespace {

const char kUid[] = "ABC123";

std::string Config(const std::string& body) { return "[ups]\n" + body; }

void Pause(long long ms) {
  struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

// Waits until the agent has read everything sent to it so far.
bool Drained() {
  return WaitFor([] { return UdpQueue(kAlertPort) == 0; });
}

class PowerwatchAgent : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { BecomeSubreaper(); }
  void SetUp() override { EnterPrivateNetwork(); }
  void TearDown() override {
    agent_.reset();
    LeavePrivateNetwork();
  }

  // Installs and starts an agent; fails the test when it does not listen.
  AgentInstall& StartAgent(const std::string& config) {
    agent_ = std::make_unique<AgentInstall>(POWERWATCH_BIN, config);
    agent_->Start();
    child_ = agent_->WaitListening();
    EXPECT_GT(child_, 0) << "agent did not start listening; output:\n" << ReadFile(agent_->Path("agent.out"));
    return *agent_;
  }

  // The control: an ESXi alert for the configured uid. It runs shutdown.sh
  // only while the latch is still clear.
  static std::string Control() { return Alert(kUid, "4", "1"); }

  bool WaitHalts(size_t n) {
    return WaitFor([&] { return agent_->Halts().size() >= n; });
  }
  bool WaitScripts(size_t n) {
    return WaitFor([&] { return agent_->Scripts().size() >= n; });
  }

  std::unique_ptr<AgentInstall> agent_;
  pid_t child_ = -1;
};

// ---------------------------------------------------------------- alerts

enum Outcome { kHalt, kScript, kNothing };

struct AlertCase {
  const char* name;
  std::string datagram;
  Outcome expect;
};

std::string Long(char c, size_t n) { return std::string(n, c); }

const AlertCase kAlertCases[] = {
    {"ExactUidAndCode68Halts", Alert("ABC123", "68"), kHalt},
    {"ExactUidAndCode4Halts", Alert("ABC123", "4"), kHalt},
    {"UidWithAtSuffixHalts", Alert("ABC123@site-7", "68"), kHalt},
    {"CodeWithTrailingTextHalts", Alert("ABC123", "4x"), kHalt},
    {"TextBetweenPrefixAndRecordHalts", "zentravo.device.alert v2 {uid:ABC123;alert:68;}", kHalt},
    {"FieldsInAnyOrderHalt", "zentravo.device.alert {alert:4;x:1;uid:ABC123;}", kHalt},
    {"EsxiZeroTakesTheDelayedHalt", Alert("ABC123", "68", "0"), kHalt},
    {"EsxiTwoTakesTheDelayedHalt", Alert("ABC123", "68", "2"), kHalt},
    {"EsxiOneRunsTheScript", Alert("ABC123", "68", "1"), kScript},
    {"EsxiOneWithCode4RunsTheScript", Alert("ABC123@x", "4", "1"), kScript},
    {"LowerCaseUidIsIgnored", Alert("abc123", "68"), kNothing},
    {"LongerUidIsIgnored", Alert("ABC1234", "68"), kNothing},
    {"ShorterUidIsIgnored", Alert("ABC12", "68"), kNothing},
    {"UidAfterAtDoesNotCount", Alert("X@ABC123", "68"), kNothing},
    {"Code5IsIgnored", Alert("ABC123", "5"), kNothing},
    {"EmptyCodeIsIgnored", Alert("ABC123", ""), kNothing},
    {"NonNumericCodeIsIgnored", Alert("ABC123", "x"), kNothing},
    {"Code40IsIgnored", Alert("ABC123", "40"), kNothing},
    {"CodeThatWrapsOntoATriggerIsIgnored", Alert("ABC123", "4294967364"), kNothing},
    {"MissingCodeIsIgnored", "zentravo.device.alert {uid:ABC123;}", kNothing},
    {"MissingUidIsIgnored", "zentravo.device.alert {alert:68;}", kNothing},
    {"UidOf120CharactersCountsAsAbsent", Alert("ABC123@" + Long('s', 113), "68"), kNothing},
    {"PrefixWithoutSpaceIsIgnored", "zentravo.device.alert{uid:ABC123;alert:68;}", kNothing},
    {"PrefixInOtherCaseIsIgnored", "Zentravo.device.alert {uid:ABC123;alert:68;}", kNothing},
    {"MissingBraceIsIgnored", "zentravo.device.alert uid:ABC123;alert:68;", kNothing},
    {"PrefixAloneIsIgnored", "zentravo.device.alert ", kNothing},
    {"ShortDatagramIsIgnored", "zentravo", kNothing},
    {"RecordBeyond2048BytesIsCut", "zentravo.device.alert " + Long(' ', 2040) + "{uid:ABC123;alert:68;}",
     kNothing},
};

class AlertJudgement : public PowerwatchAgent, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(AlertJudgement, ActsOnlyOnMatchingAlerts) {
  const AlertCase& c = GetParam();
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=1\n"));
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(SendDatagram(c.datagram));
  switch (c.expect) {
    case kHalt:
      ASSERT_TRUE(SendDatagram(Control()));
      ASSERT_TRUE(WaitHalts(1)) << "no halt";
      EXPECT_EQ(agent.Halts()[0].substr(agent.Halts()[0].find(' ') + 1), "-h now");
      EXPECT_TRUE(agent.Scripts().empty()) << "the latch let the control through";
      break;
    case kScript:
      ASSERT_TRUE(WaitScripts(1)) << "shutdown.sh did not run";
      ASSERT_TRUE(Drained());
      Pause(2500);  // a delay timer, if one had been set, would have fired by now
      EXPECT_TRUE(agent.Halts().empty());
      EXPECT_EQ(agent.Scripts().size(), 1u);
      break;
    case kNothing:
      ASSERT_TRUE(SendDatagram(Control()));
      ASSERT_TRUE(WaitScripts(1)) << "the control did not run shutdown.sh: the case set the latch";
      EXPECT_TRUE(agent.Halts().empty());
      break;
  }
  EXPECT_TRUE(agent.LogLines().empty()) << "the child ended";
}

INSTANTIATE_TEST_SUITE_P(Cases, AlertJudgement, ::testing::ValuesIn(kAlertCases),
                         [](const ::testing::TestParamInfo<AlertCase>& i) { return std::string(i.param.name); });

// Configurations under which no alert can ever trigger, with what the
// worker's second start-up line must name.
struct DeafCase {
  const char* name;
  std::string config;
  std::string alert;
  const char* problem;
};

const DeafCase kDeafCases[] = {
    {"NoConfigFile", "", Alert("", "68"), "config.inf is missing or cannot be read"},
    {"NoUpsSection", "[other]\nuid=ABC123\ntime=1\n", Alert("ABC123", "68"), "config.inf has no [ups] section"},
    {"NoUidKey", Config("time=1\n"), Alert("", "68"), "uid is not set in [ups]"},
    {"EmptyUid", Config("uid=\ntime=1\n"), Alert("", "68"), "uid is not set in [ups]"},
    {"UidWithAt", Config("uid=AB@C\ntime=1\n"), Alert("AB@C", "68"), "uid contains '@'"},
    {"UidTooLongForItsArea", Config("uid=" + Long('u', 130) + "\ntime=1\n"), Alert(Long('u', 119), "68"),
     "uid is longer than 127 characters"},
    {"UidInAnotherSection", "[other]\nuid=ABC123\n[ups]\ntime=1\n", Alert("ABC123", "68"),
     "uid is not set in [ups]"},
    {"UidCommentedOut", Config("#uid=ABC123\ntime=1\n"), Alert("ABC123", "68"), "uid is not set in [ups]"},
    // Lists that look like they admit the sender but admit nobody.
    {"AllowShortRange", Config("uid=ABC123\ntime=1\nallow=127.0.0/8\n"), Alert("ABC123", "68"),
     "allow admits no sender at all"},
    {"AllowHostName", Config("uid=ABC123\ntime=1\nallow=localhost\n"), Alert("ABC123", "68"),
     "allow entry 'localhost' is not an IPv4 address or range"},
};

// The lines the agent wrote to standard error (its journal).
std::vector<std::string> Journal(const AgentInstall& agent) { return Lines(agent.Path("agent.out")); }

// The journal lines that start with `head`.
std::vector<std::string> JournalLines(const AgentInstall& agent, const std::string& head) {
  std::vector<std::string> out;
  for (const std::string& l : Journal(agent)) {
    if (l.compare(0, head.size(), head) == 0) out.push_back(l);
  }
  return out;
}

class DeafAgent : public PowerwatchAgent, public ::testing::WithParamInterface<DeafCase> {};

TEST_P(DeafAgent, ReadsAlertsButNeverTriggers) {
  const DeafCase& c = GetParam();
  AgentInstall& agent = StartAgent(c.config);
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(SendDatagram(c.alert));
  ASSERT_TRUE(SendDatagram(Alert("", "4", "1")));
  ASSERT_TRUE(Drained()) << "the datagrams were not read";
  Pause(2500);  // beyond the 1 s delay
  EXPECT_TRUE(agent.Halts().empty());
  EXPECT_TRUE(agent.Scripts().empty());
  EXPECT_EQ(agent.Child(), child_);

  // Deaf, but not silently: the start-up lines say where and why.
  std::vector<std::string> started = JournalLines(agent, "powerwatch: started in " + agent.dir() + ": uid ");
  ASSERT_EQ(started.size(), 1u) << ReadFile(agent.Path("agent.out"));
  std::vector<std::string> problems = JournalLines(agent, "powerwatch: problem: ");
  ASSERT_EQ(problems.size(), 1u) << ReadFile(agent.Path("agent.out"));
  EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("no alert can make this agent halt the host"), std::string::npos) << problems[0];
}

// The tests halt "hosts" all the time; the host's own `shutdown` must never
// be what runs. Without its stand-in no agent is started, and the agent's
// PATH holds no other directory with a `shutdown`, so a stand-in that
// vanishes later leaves the halt with nothing to run. The PATH is read from
// the running worker rather than tried with an alert, so that a broken
// harness fails this test without halting the machine.
TEST_F(PowerwatchAgent, NeverReachesTheHostsOwnShutdown) {
  {
    AgentInstall bare(POWERWATCH_BIN, Config("uid=ABC123\ntime=1\n"));
    ASSERT_EQ(unlink(bare.Path("bin/shutdown").c_str()), 0);
    EXPECT_EQ(bare.Start(), -1);
    EXPECT_EQ(bare.Supervisor(), -1);
  }
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=1\n"));
  ASSERT_GT(child_, 0);
  std::string environ = ReadFile("/proc/" + std::to_string(child_) + "/environ");
  std::string path;
  for (size_t at = 0; at < environ.size();) {
    size_t end = environ.find('\0', at);
    if (end == std::string::npos) end = environ.size();
    if (environ.compare(at, 5, "PATH=") == 0) path = environ.substr(at + 5, end - at - 5);
    at = end + 1;
  }
  ASSERT_FALSE(path.empty()) << environ;
  std::vector<std::string> holders;
  std::stringstream entries(path);
  for (std::string entry; std::getline(entries, entry, ':');)
    if (FileExists(entry + "/shutdown")) holders.push_back(entry);
  EXPECT_EQ(holders, std::vector<std::string>{agent.Path("bin")}) << path;
}

TEST_F(PowerwatchAgent, StartUpLineGivesTheEffectiveSettingsAndNoProblemWhenThereIsNone) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=7\nallow=127.0.0.1, 10.0.0.0/8\n"));
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(WaitFor([&] { return !Journal(agent).empty(); }));
  EXPECT_EQ(Journal(agent), std::vector<std::string>{"powerwatch: started in " + agent.dir() +
                                                     ": uid set, time 7 s, allow 127.0.0.1, 10.0.0.0/8"});
}

TEST_F(PowerwatchAgent, ConfigWithAByteOrderMarkWorks) {
  AgentInstall& agent = StartAgent("\xEF\xBB\xBF[ups]\r\nuid=ABC123\r\ntime=1\r\n");
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_TRUE(WaitScripts(1)) << ReadFile(agent.Path("agent.out"));
  EXPECT_TRUE(JournalLines(agent, "powerwatch: problem:").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeafAgent, ::testing::ValuesIn(kDeafCases),
                         [](const ::testing::TestParamInfo<DeafCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------- latch and delay

TEST_F(PowerwatchAgent, LatchKeepsTheFirstTriggerAndRunsTheHaltOnce) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=2\n"));
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68")));
  ASSERT_TRUE(SendDatagram(Control()));  // would run the script at once
  ASSERT_TRUE(SendDatagram(Alert(kUid, "4")));
  ASSERT_TRUE(WaitHalts(1));
  Pause(2600);  // longer than one more period of the delay timer
  EXPECT_EQ(agent.Halts().size(), 1u);
  EXPECT_TRUE(agent.Scripts().empty());
}

TEST_F(PowerwatchAgent, EsxiTriggerLatchesToo) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=1\n"));
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_TRUE(WaitScripts(1));
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68")));
  ASSERT_TRUE(Drained());
  Pause(2500);
  EXPECT_EQ(agent.Scripts().size(), 1u);
  EXPECT_TRUE(agent.Halts().empty());
}

// ---------------------------------------------------------- the script

// What ./shutdown.sh is when an ESXi alert arrives: the agent must run it
// exactly as `/bin/sh -c ./shutdown.sh` would.
enum ScriptForm { kMissing, kWithShebang, kWithoutShebang };

struct ScriptCase {
  const char* name;
  ScriptForm form;
  mode_t mode;
  bool runs;
};

const ScriptCase kScriptCases[] = {
    {"WithShebangLineRuns", kWithShebang, 0755, true},
    {"WithoutShebangLineRunsUnderSh", kWithoutShebang, 0755, true},
    {"WithoutExecuteBitRunsNothing", kWithShebang, 0644, false},
    {"WithoutShebangOrExecuteBitRunsNothing", kWithoutShebang, 0644, false},
    {"MissingRunsNothing", kMissing, 0, false},
};

// Writes `text` to `path` with exactly `mode`, whatever the umask.
bool WriteScript(const std::string& path, const std::string& text, mode_t mode) {
  unlink(path.c_str());
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = fputs(text.c_str(), f) >= 0;
  ok = fclose(f) == 0 && ok;
  return ok && chmod(path.c_str(), mode) == 0;
}

class ScriptStart : public PowerwatchAgent, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptStart, RunsTheScriptAsTheShellWould) {
  const ScriptCase& c = GetParam();
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=1\n"));
  ASSERT_GT(child_, 0);
  std::string script = agent.Path("shutdown.sh");
  std::string record = "echo \"$(date +%s%N) esxi $0\" >> '" + agent.Path("script.log") + "'\n";
  if (c.form == kMissing) {
    ASSERT_EQ(unlink(script.c_str()), 0);
  } else {
    ASSERT_TRUE(WriteScript(script, (c.form == kWithShebang ? "#!/bin/sh\n" : "") + record, c.mode));
  }
  // The agent waits for the script before it reads the next datagram, so
  // once the follower has been read whatever the alert started has ended.
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_TRUE(SendDatagram(Alert(kUid, "5")));
  ASSERT_TRUE(Drained());
  std::vector<std::string> runs = agent.Scripts();
  if (c.runs) {
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].substr(runs[0].find(' ') + 1), "esxi ./shutdown.sh");
  } else {
    EXPECT_TRUE(runs.empty()) << runs[0];
  }

  // Where the script ran the latch holds; where nothing could run, the
  // latch stays clear and the failure is said: with a runnable script in
  // place now, the next alert runs it. Either way it has run once.
  ASSERT_TRUE(WriteScript(script, "#!/bin/sh\n" + record, 0755));
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_TRUE(SendDatagram(Alert(kUid, "5")));
  ASSERT_TRUE(Drained());
  EXPECT_EQ(agent.Scripts().size(), 1u);
  EXPECT_EQ(JournalLines(agent, "powerwatch: alert code 4 with esxi:1 for this host from 127.0.0.1: "
                                "./shutdown.sh could not be started")
                .size(),
            c.runs ? 0u : 1u)
      << ReadFile(agent.Path("agent.out"));
  EXPECT_EQ(JournalLines(agent, "powerwatch: ./shutdown.sh ended with status 0").size(), 1u)
      << ReadFile(agent.Path("agent.out"));
  EXPECT_TRUE(agent.Halts().empty());
  EXPECT_EQ(agent.Child(), child_);
  EXPECT_TRUE(agent.LogLines().empty()) << "the child ended";
}

TEST_F(PowerwatchAgent, EsxiAlertWithoutARunnableScriptLeavesTheNextAlertFree) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=1\n"));
  ASSERT_GT(child_, 0);
  ASSERT_EQ(unlink(agent.Path("shutdown.sh").c_str()), 0);
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68", "1")));
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68")));
  ASSERT_TRUE(WaitHalts(1)) << "the failed script set the latch; output:\n" << ReadFile(agent.Path("agent.out"));
  EXPECT_EQ(agent.Halts().size(), 1u);
  EXPECT_EQ(JournalLines(agent, "powerwatch: alert code 68 with esxi:1 for this host from 127.0.0.1: "
                                "./shutdown.sh could not be started (No such file or directory)")
                .size(),
            1u)
      << ReadFile(agent.Path("agent.out"));
  ASSERT_TRUE(WaitFor([&] {
    return JournalLines(agent, "powerwatch: \"shutdown -h now\" ended with status 0").size() == 1;
  })) << ReadFile(agent.Path("agent.out"));
  // That status is the stand-in's: it recorded the one call.
  ASSERT_EQ(agent.Halts().size(), 1u);
  EXPECT_EQ(agent.Halts()[0].substr(agent.Halts()[0].find(' ') + 1), "-h now");
  EXPECT_EQ(JournalLines(agent, "powerwatch: alert code 68 for this host from 127.0.0.1: halting in 1 s").size(), 1u)
      << ReadFile(agent.Path("agent.out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptStart, ::testing::ValuesIn(kScriptCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& i) { return std::string(i.param.name); });

struct DelayCase {
  const char* name;
  const char* time_line;  // the "time" line of config.inf, or "" for none
  long long min_ms;       // the halt comes no earlier (-1: no halt soon)
};

const DelayCase kDelayCases[] = {
    {"ThreeSeconds", "time=3\n", 2950},
    {"DigitsThenText", "time=2abc\n", 1950},
    {"LeadingZeros", "time=000000000002\n", 1950},
    {"Absent", "", 950},
    {"Empty", "time=\n", 950},
    {"Zero", "time=0\n", 950},
    {"Negative", "time=-5\n", 950},
    {"HugeNegative", "time=-99999999999\n", 950},
    {"NotANumber", "time=soon\n", 950},
    {"TooLargeIsClampedNotWrapped", "time=4294967297\n", -1},
    {"HugeIsClamped", "time=99999999999999999999\n", -1},
    {"AboveTheCeiling", "time=2147484\n", -1},
};

class HaltDelay : public PowerwatchAgent, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(HaltDelay, HaltsAfterTheConfiguredDelay) {
  const DelayCase& c = GetParam();
  AgentInstall& agent = StartAgent(Config(std::string("uid=ABC123\n") + c.time_line));
  ASSERT_GT(child_, 0);
  long long sent = WallNs();
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68")));
  if (c.min_ms < 0) {
    ASSERT_TRUE(Drained());
    Pause(3000);
    EXPECT_TRUE(agent.Halts().empty()) << "an overlarge delay made the halt due at once";
    return;
  }
  ASSERT_TRUE(WaitHalts(1));
  long long halted = std::stoll(agent.Halts()[0]);
  EXPECT_GE((halted - sent) / 1000000, c.min_ms);
}

INSTANTIATE_TEST_SUITE_P(Cases, HaltDelay, ::testing::ValuesIn(kDelayCases),
                         [](const ::testing::TestParamInfo<DelayCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------- the socket

TEST_F(PowerwatchAgent, RetriesTheBindUntilThePortIsFree) {
  int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  ASSERT_GE(holder, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(kAlertPort);
  ASSERT_EQ(bind(holder, (sockaddr*)&sa, sizeof(sa)), 0);

  agent_ = std::make_unique<AgentInstall>(POWERWATCH_BIN, Config("uid=ABC123\ntime=1\n"));
  agent_->Start();
  ASSERT_TRUE(WaitFor([&] { return agent_->Child() > 0; }));
  pid_t child = agent_->Child();
  Pause(3500);  // at least one retry falls inside this
  // The port is still ours: what is sent to it reaches the holder.
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68")));
  char buf[256];
  EXPECT_GT(recv(holder, buf, sizeof(buf), MSG_DONTWAIT), 0);
  close(holder);

  ASSERT_EQ(agent_->WaitListening(), child) << "the agent did not bind after the port was freed";
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68")));
  ASSERT_TRUE(WaitHalts(1));
  EXPECT_TRUE(agent_->LogLines().empty());
  // Said once while it failed (not at every retry), and once when it works.
  EXPECT_EQ(JournalLines(*agent_, "powerwatch: cannot listen on UDP port 9601 (Address already in use)").size(), 1u)
      << ReadFile(agent_->Path("agent.out"));
  std::vector<std::string> bound = JournalLines(*agent_, "powerwatch: listening on UDP port 9601 after ");
  ASSERT_EQ(bound.size(), 1u) << ReadFile(agent_->Path("agent.out"));
  EXPECT_GE(std::stoi(bound[0].substr(bound[0].find(" after ") + 7)), 2) << bound[0];
}

TEST_F(PowerwatchAgent, ReadsABurstOfJunkAndStillTakesTheRealAlert) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=1\n"));
  ASSERT_GT(child_, 0);
  const std::string junk[] = {
      "",
      "x",
      "zentravo.device.alert ",
      "zentravo.device.alert {",
      "zentravo.device.alert {{{{[[[;;;",
      "zentravo.device.alert {uid:\\",
      "zentravo.device.alert {uid:ABC123;alert:",
      Alert("OTHER", "68"),
      Alert(kUid, "5"),
      std::string("zentravo.device.alert {uid:ABC123\0;alert:68;}", 46),
      "zentravo.device.alert " + Long('{', 3000),
      Long('\xff', 1400),
  };
  for (int i = 0; i < 600; ++i) {
    // Keep the receive buffer from overflowing, so the real alert is not
    // dropped by the kernel behind the junk.
    ASSERT_TRUE(WaitFor([] { return UdpQueue(kAlertPort) < 32768; }));
    ASSERT_TRUE(SendDatagram(junk[i % (sizeof(junk) / sizeof(junk[0]))]));
  }
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68")));
  ASSERT_TRUE(WaitHalts(1));
  EXPECT_TRUE(Drained());
  EXPECT_EQ(agent.Child(), child_);
  EXPECT_TRUE(agent.LogLines().empty());
}

// ------------------------------------------------------------ allow-list

struct AllowCase {
  const char* name;
  const char* allow_line;  // "" for none
  const char* from;        // sender of the alert
  bool accepted;
  const char* control_from;  // allowed sender for the control, "" when none is
};

const AllowCase kAllowCases[] = {
    {"NoListAcceptsAnySender", "", "127.0.0.9", true, ""},
    {"ListedAddressIsAccepted", "allow=127.0.0.2\n", "127.0.0.2", true, ""},
    {"UnlistedAddressIsDropped", "allow=127.0.0.2\n", "127.0.0.1", false, "127.0.0.2"},
    {"RangeMemberIsAccepted", "allow=127.0.0.0/30\n", "127.0.0.3", true, ""},
    {"AddressOutsideTheRangeIsDropped", "allow=127.0.0.0/30\n", "127.0.0.5", false, "127.0.0.1"},
    {"SecondEntryWithBlanksCounts", "allow=10.0.0.0/8 , 127.0.0.7\n", "127.0.0.7", true, ""},
    {"OtherSenderOfATwoEntryList", "allow=10.0.0.0/8,127.0.0.7\n", "127.0.0.1", false, "127.0.0.7"},
    {"WholeRangeAcceptsEveryone", "allow=0.0.0.0/0\n", "127.0.0.9", true, ""},
    {"BadEntriesAdmitNobody", "allow=127.0.0.1/33,127.0.0,bogus,127.0.0.1.5\n", "127.0.0.1", false, ""},
    {"BadEntryBesideAGoodOne", "allow=bogus,127.0.0.8\n", "127.0.0.1", false, "127.0.0.8"},
};

class AllowList : public PowerwatchAgent, public ::testing::WithParamInterface<AllowCase> {};

TEST_P(AllowList, AcceptsOnlyListedSenders) {
  const AllowCase& c = GetParam();
  AgentInstall& agent = StartAgent(Config(std::string("uid=ABC123\ntime=1\n") + c.allow_line));
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68"), c.from));
  if (c.accepted) {
    ASSERT_TRUE(WaitHalts(1));
    return;
  }
  if (*c.control_from) {
    ASSERT_TRUE(SendDatagram(Control(), c.control_from));
    ASSERT_TRUE(WaitScripts(1)) << "the control was not accepted, so the dropped alert set the latch";
  } else {
    ASSERT_TRUE(Drained());
    Pause(2500);
  }
  EXPECT_TRUE(agent.Halts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AllowList, ::testing::ValuesIn(kAllowCases),
                         [](const ::testing::TestParamInfo<AllowCase>& i) { return std::string(i.param.name); });

// ----------------------------------------------------------- supervision

bool IsExitLine(const std::string& line) {
  static const std::regex kLine("[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] exit");
  return std::regex_match(line, kLine);
}

TEST_F(PowerwatchAgent, KilledChildIsLoggedOnceAndReplaced) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=1\n"));
  ASSERT_GT(child_, 0);
  ASSERT_EQ(kill(child_, SIGKILL), 0);
  pid_t next = -1;
  ASSERT_TRUE(WaitFor([&] {
    next = agent.Child();
    return next > 0 && next != child_ && UdpQueue(kAlertPort) >= 0;
  }));
  ASSERT_EQ(agent.LogLines().size(), 1u);
  EXPECT_TRUE(IsExitLine(agent.LogLines()[0])) << agent.LogLines()[0];
  EXPECT_EQ(ReadFile(agent.Path("log.txt")).back(), '\n');

  // The new child is a working agent with a fresh latch.
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_TRUE(WaitScripts(1));

  ASSERT_EQ(kill(next, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return agent.LogLines().size() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return agent.Child() > 0 && agent.Child() != next; }));
  for (const std::string& l : agent.LogLines()) EXPECT_TRUE(IsExitLine(l)) << l;
}

// A halt made pending by one worker survives its death: the next worker
// halts at the original time, once, and keeps the latch meanwhile.
struct PendingCase {
  const char* name;
  int kills;
};

const PendingCase kPendingCases[] = {{"OneWorkerKill", 1}, {"ThreeWorkerKills", 3}};

class PendingHalt : public PowerwatchAgent, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingHalt, HappensAtItsOriginalTimeOnceAfterWorkerKills) {
  const int kDelayS = 6;
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=" + std::to_string(kDelayS) + "\n"));
  ASSERT_GT(child_, 0);
  long long sent = WallNs();
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68")));
  ASSERT_TRUE(Drained());
  // The last kill comes at least 3 s after the alert: a worker that started
  // the delay afresh could not halt before 3 + 6 s, the original time is 6 s.
  long long last_kill = 0;
  pid_t worker = child_;
  for (int k = 1; k <= GetParam().kills; ++k) {
    Pause(3000 / GetParam().kills);
    ASSERT_TRUE(agent.Halts().empty()) << "halted early";
    last_kill = WallNs();
    ASSERT_EQ(kill(worker, SIGKILL), 0);
    pid_t next = -1;
    ASSERT_TRUE(WaitFor([&] {
      next = agent.Child();
      return next > 0 && next != worker && UdpQueue(kAlertPort) >= 0;
    }));
    worker = next;
  }
  // The new worker knows the halt is pending: the latch holds.
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_TRUE(WaitHalts(1)) << ReadFile(agent.Path("agent.out"));
  long long halted = std::stoll(agent.Halts()[0]);
  EXPECT_GE((halted - sent) / 1000000, kDelayS * 1000 - 50) << "halted before its time";
  EXPECT_LT((halted - last_kill) / 1000000, kDelayS * 1000) << "the delay was started afresh by a new worker";
  EXPECT_EQ(agent.LogLines().size(), (size_t)GetParam().kills);
  EXPECT_EQ(JournalLines(agent, "powerwatch: started in ").size(), (size_t)GetParam().kills + 1);
  EXPECT_EQ(JournalLines(agent, "powerwatch: started in " + agent.dir() + ": uid set, time 6 s, allow any sender; "
                                "halt pending from the previous worker, due in ")
                .size(),
            (size_t)GetParam().kills)
      << ReadFile(agent.Path("agent.out"));

  // Done is done: a worker started after the halt ran does not run it again.
  ASSERT_TRUE(WaitFor([&] {
    return !JournalLines(agent, "powerwatch: \"shutdown -h now\" ended with status 0").empty();
  }));
  // That status is the stand-in's: it recorded the call.
  ASSERT_EQ(agent.Halts().size(), 1u);
  EXPECT_EQ(agent.Halts()[0].substr(agent.Halts()[0].find(' ') + 1), "-h now");
  ASSERT_EQ(kill(worker, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return agent.Child() > 0 && agent.Child() != worker && UdpQueue(kAlertPort) >= 0; }));
  ASSERT_TRUE(SendDatagram(Control()));  // a fresh latch: the control runs the script
  ASSERT_TRUE(WaitScripts(1));
  Pause(1500);
  EXPECT_EQ(agent.Halts().size(), 1u);
  EXPECT_EQ(agent.Scripts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingHalt, ::testing::ValuesIn(kPendingCases),
                         [](const ::testing::TestParamInfo<PendingCase>& i) { return std::string(i.param.name); });

TEST_F(PowerwatchAgent, PendingHaltWhoseTimePassedWithoutAWorkerHappensAtOnce) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=2\n"));
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68")));
  ASSERT_TRUE(Drained());
  // A stopped supervisor starts no worker until it continues; the halt's
  // time passes meanwhile with no worker at all.
  ASSERT_EQ(kill(agent.Supervisor(), SIGSTOP), 0);
  ASSERT_EQ(kill(child_, SIGKILL), 0);
  Pause(3000);
  EXPECT_TRUE(agent.Halts().empty());
  ASSERT_EQ(kill(agent.Supervisor(), SIGCONT), 0);
  ASSERT_TRUE(WaitHalts(1)) << ReadFile(agent.Path("agent.out"));
  EXPECT_EQ(JournalLines(agent, "powerwatch: started in " + agent.dir() + ": uid set, time 2 s, allow any sender; "
                                "halt pending from the previous worker, due in 0 ms")
                .size(),
            1u)
      << ReadFile(agent.Path("agent.out"));
  Pause(1500);
  EXPECT_EQ(agent.Halts().size(), 1u);
}

TEST_F(PowerwatchAgent, PendingHaltDoesNotOutliveTheSupervisor) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=3\n"));
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68")));
  ASSERT_TRUE(Drained());
  EXPECT_EQ(agent.Stop(), 0);
  // As after a reboot: a new agent in the same place knows nothing of it.
  agent.Start();
  ASSERT_GT(agent.WaitListening(), 0);
  Pause(4000);
  EXPECT_TRUE(agent.Halts().empty());
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_TRUE(WaitScripts(1));
}

TEST_F(PowerwatchAgent, StoppedAndContinuedChildIsNotRestarted) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=1\n"));
  ASSERT_GT(child_, 0);
  ASSERT_EQ(kill(child_, SIGSTOP), 0);
  ASSERT_TRUE(WaitFor([&] {
    std::string stat = ReadFile("/proc/" + std::to_string(child_) + "/stat");
    size_t p = stat.rfind(')');
    return p != std::string::npos && p + 2 < stat.size() && stat[p + 2] == 'T';
  }));
  ASSERT_EQ(kill(child_, SIGCONT), 0);
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_TRUE(WaitScripts(1));
  EXPECT_TRUE(agent.LogLines().empty());
  EXPECT_EQ(agent.Child(), child_);
  EXPECT_EQ(ChildrenOf(agent.Supervisor()).size(), 1u);
}

struct StopCase {
  const char* name;
  int sig;
};

const StopCase kStopCases[] = {{"Sigterm", SIGTERM}, {"Sigint", SIGINT}};

class StopRequest : public PowerwatchAgent, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopRequest, ToTheSupervisorEndsBothWithoutALogLine) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=1\n"));
  ASSERT_GT(child_, 0);
  ASSERT_EQ(kill(agent.Supervisor(), GetParam().sig), 0);
  int status = 0;
  ASSERT_TRUE(agent.WaitSupervisorEnd(&status));
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child comes to this process (the subreaper) once its parent is gone;
  // it ends on the forwarded SIGTERM through its own orderly stop.
  int child_status = 0;
  ASSERT_TRUE(WaitFor([&] { return waitpid(child_, &child_status, WNOHANG) == child_; }));
  EXPECT_TRUE(WIFEXITED(child_status)) << "child status " << child_status;
  EXPECT_EQ(WEXITSTATUS(child_status), 0);
  EXPECT_FALSE(FileExists(agent.Path("log.txt")));
  EXPECT_EQ(UdpQueue(kAlertPort), -1) << "the port is still bound";
  EXPECT_TRUE(agent.Halts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StopRequest, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

TEST_F(PowerwatchAgent, StopDuringTheDelayPreventsTheHalt) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=3\n"));
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(SendDatagram(Alert(kUid, "68")));
  ASSERT_TRUE(Drained());
  EXPECT_EQ(agent.Stop(), 0);
  Pause(3500);
  EXPECT_TRUE(agent.Halts().empty());
}

// A pids control group that holds at most `max` processes, made for one
// test; `ok` is false where the machine offers none.
class PidsGroup {
 public:
  PidsGroup() {
    const std::string roots[] = {"/sys/fs/cgroup/pids", "/sys/fs/cgroup"};
    for (const std::string& root : roots) {
      static int made = 0;
      std::string dir = root + "/pwtest." + std::to_string(getpid()) + "." + std::to_string(++made);
      if (!FileExists(root + "/pids.max") && !FileExists(root + "/cgroup.procs")) continue;
      if (mkdir(dir.c_str(), 0755) != 0) continue;
      if (FileExists(dir + "/pids.max")) {
        dir_ = dir;
        return;
      }
      rmdir(dir.c_str());
    }
  }
  ~PidsGroup() {
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  bool ok() const { return !dir_.empty(); }
  std::string procs() const { return dir_ + "/cgroup.procs"; }
  bool SetMax(const std::string& max) const {
    FILE* f = fopen((dir_ + "/pids.max").c_str(), "w");
    if (!f) return false;
    bool written = fputs(max.c_str(), f) >= 0;
    return fclose(f) == 0 && written;
  }

 private:
  std::string dir_;
};

long long CpuNs(pid_t pid) {
  std::string s = ReadFile("/proc/" + std::to_string(pid) + "/schedstat");
  return s.empty() ? -1 : std::stoll(s);
}

// The agent runs in a pids group; it is stopped before the group goes.
class ForkFailure : public PowerwatchAgent {
 protected:
  void TearDown() override {
    agent_.reset();
    PowerwatchAgent::TearDown();
  }
  PidsGroup group;
};

TEST_F(ForkFailure, IsRetriedAfterAPause) {
  if (!group.ok() || !group.SetMax("1")) GTEST_SKIP() << "no pids control group can be made here";
  agent_ = std::make_unique<AgentInstall>(POWERWATCH_BIN, Config("uid=ABC123\ntime=1\n"));
  pid_t parent = agent_->Start("", "", group.procs());
  // Only the supervisor fits in the group: every fork fails.
  long long cpu0 = CpuNs(parent), t0 = NowMs();
  Pause(2500);
  long long cpu1 = CpuNs(parent), t1 = NowMs();
  ASSERT_EQ(kill(parent, 0), 0) << "the supervisor gave up";
  EXPECT_EQ(agent_->Child(), -1);
  EXPECT_FALSE(FileExists(agent_->Path("log.txt")));
  // Pausing between attempts, not spinning: far below the time that passed.
  EXPECT_LT((cpu1 - cpu0) / 1000000, (t1 - t0) / 4) << "the supervisor spins on the failing fork";

  ASSERT_TRUE(group.SetMax("max"));
  ASSERT_GT(agent_->WaitListening(), 0) << "no child once forking works again";
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_TRUE(WaitScripts(1));
  EXPECT_FALSE(FileExists(agent_->Path("log.txt")));
}

TEST_F(ForkFailure, StopMeanwhileEndsTheSupervisorAlone) {
  if (!group.ok() || !group.SetMax("1")) GTEST_SKIP() << "no pids control group can be made here";
  agent_ = std::make_unique<AgentInstall>(POWERWATCH_BIN, Config("uid=ABC123\ntime=1\n"));
  // A sanitized build's leak check at exit needs a task of its own, which
  // the full group cannot give it; the exit status is what is tested here.
  const char* old_asan = getenv("ASAN_OPTIONS");
  std::string saved = old_asan ? old_asan : "";
  setenv("ASAN_OPTIONS", (saved.empty() ? "detect_leaks=0" : saved + ":detect_leaks=0").c_str(), 1);
  pid_t parent = agent_->Start("", "", group.procs());
  if (old_asan) {
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  Pause(1500);
  ASSERT_EQ(agent_->Child(), -1);
  ASSERT_EQ(kill(parent, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(agent_->WaitSupervisorEnd(&status));
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ------------------------------------------------------ working directory

enum StartMode { kAbsoluteLongPath, kRelativePath, kBareNameOnPath };

struct DirCase {
  const char* name;
  StartMode mode;
};

const DirCase kDirCases[] = {
    {"AbsolutePathLongerThan127Characters", kAbsoluteLongPath},
    {"RelativePath", kRelativePath},
    {"BareNameFoundOnPathKeepsTheStartDirectory", kBareNameOnPath},
};

class WorkingDirectory : public PowerwatchAgent, public ::testing::WithParamInterface<DirCase> {};

TEST_P(WorkingDirectory, FindsConfigAndScriptBesideTheProgram) {
  const DirCase& c = GetParam();
  std::string nest = c.mode == kAbsoluteLongPath ? Long('d', 100) + "/" + Long('e', 100) : "agent";
  agent_ = std::make_unique<AgentInstall>(POWERWATCH_BIN, Config("uid=ABC123\ntime=1\n"), nest);
  switch (c.mode) {
    case kAbsoluteLongPath:
      ASSERT_GT(agent_->Path("powerwatch").size(), 200u);
      agent_->Start("", agent_->root());
      break;
    case kRelativePath:
      agent_->Start("./agent/powerwatch", agent_->root());
      break;
    case kBareNameOnPath:
      agent_->Start("powerwatch", agent_->dir());
      break;
  }
  ASSERT_GT(agent_->WaitListening(), 0);
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_TRUE(WaitScripts(1)) << "config.inf or shutdown.sh was not found";
  // The directory in use is the one the start path names (not the one the
  // symbolic link points into), and the start-up line says which.
  EXPECT_EQ(JournalLines(*agent_, "powerwatch: started in " + agent_->dir() + ": uid set").size(), 1u)
      << ReadFile(agent_->Path("agent.out"));
  ASSERT_TRUE(SendDatagram(Control()));
  ASSERT_EQ(kill(agent_->Child(), SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return agent_->LogLines().size() == 1; })) << "log.txt not beside the program";
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkingDirectory, ::testing::ValuesIn(kDirCases),
                         [](const ::testing::TestParamInfo<DirCase>& i) { return std::string(i.param.name); });

// ----------------------------------------------------------- command line

struct CheckCase {
  const char* name;
  std::string config;  // "" for no config.inf
  bool hold_port;
  int exit_code;
  const char* says;  // a line --check must print
};

const CheckCase kCheckCases[] = {
    {"Working", Config("uid=ABC123\ntime=30\n"), false, 0, "settings: uid set, time 30 s, allow any sender"},
    {"WorkingWithAByteOrderMark", "\xEF\xBB\xBF[ups]\r\nuid=ABC123\r\n", false, 0, "settings: uid set, time 1 s, allow any sender"},
    {"BadAllowEntryBesideAGoodOne", Config("uid=A\nallow=bogus,127.0.0.1\n"), false, 0,
     "problem: allow entry 'bogus' is not an IPv4 address or range and admits nobody"},
    {"NoConfigFile", "", false, 1, "problem: config.inf is missing or cannot be read"},
    {"NoUpsSection", "[x]\nuid=A\n", false, 1, "problem: config.inf has no [ups] section"},
    {"NoUid", Config("time=3\n"), false, 1, "problem: uid is not set in [ups]"},
    {"UidWithAt", Config("uid=a@b\n"), false, 1, "problem: uid contains '@', which no alert can match"},
    {"AllowAdmitsNobody", Config("uid=A\nallow=127.0.0/8\n"), false, 1, "problem: allow admits no sender at all"},
    {"PortHeldByAnotherProcess", Config("uid=A\n"), true, 1, "problem: UDP port 9601 cannot be bound (Address already in use)"},
};

class CheckOption : public PowerwatchAgent, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckOption, ExitsZeroOnlyWhenAnAlertWouldHalt) {
  const CheckCase& c = GetParam();
  AgentInstall agent(POWERWATCH_BIN, c.config);
  int holder = -1;
  if (c.hold_port) {
    holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(kAlertPort);
    ASSERT_EQ(bind(holder, (sockaddr*)&sa, sizeof(sa)), 0);
  }
  // Started by its path from elsewhere, it reads the config beside itself.
  std::string out;
  int rc = RunProgram({agent.Path("powerwatch"), "--check"}, &out);
  if (holder >= 0) close(holder);
  EXPECT_EQ(rc, c.exit_code) << out;
  EXPECT_NE(out.find("directory: " + agent.dir() + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("\n") + c.says), std::string::npos) << out;
  EXPECT_NE(out.find(c.exit_code == 0 ? "result: a matching alert would halt this host\n"
                                      : "result: no alert would make this agent halt the host\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(FileExists(agent.Path("log.txt"))) << "--check started the agent";
  EXPECT_EQ(UdpQueue(kAlertPort), -1) << "--check left the port bound";
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckOption, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  const char* prints;  // the start of standard output ("" for none)
};

const ArgsCase kArgsCases[] = {
    {"Help", {"--help"}, 0, "usage: powerwatch [--check | --help | --version]\n"},
    {"Version", {"--version"}, 0, "powerwatch "},
    {"UnknownOption", {"--bogus"}, 2, ""},
    {"StrayWord", {"start"}, 2, ""},
    {"ExtraArgument", {"--check", "now"}, 2, ""},
};

class CommandLine : public PowerwatchAgent, public ::testing::WithParamInterface<ArgsCase> {};

TEST_P(CommandLine, AnswersAndEndsWithoutStartingTheAgent) {
  const ArgsCase& c = GetParam();
  AgentInstall agent(POWERWATCH_BIN, Config("uid=ABC123\n"));
  std::vector<std::string> argv = {agent.Path("powerwatch")};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  std::string out;
  EXPECT_EQ(RunProgram(argv, &out), c.exit_code) << out;
  EXPECT_EQ(out.compare(0, strlen(c.prints), c.prints), 0) << out;
  if (!*c.prints) {
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(UdpQueue(kAlertPort), -1) << "an agent started";
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(kArgsCases),
                         [](const ::testing::TestParamInfo<ArgsCase>& i) { return std::string(i.param.name); });

// --------------------------------------------------------------- pw-alert

struct PwAlertCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  std::string datagram;  // what must arrive ("" when nothing may)
};

const PwAlertCase kPwAlertCases[] = {
    {"UidAndCode", {"--uid", "ABC123", "--code", "68"}, 0, "zentravo.device.alert {uid:ABC123;alert:68;}"},
    {"WithEsxi", {"--uid", "A@b", "--code", "4", "--esxi", "1"}, 0,
     "zentravo.device.alert {uid:A@b;alert:4;esxi:1;}"},
    {"UidSeparatorsAreEscaped", {"--uid", "a;b}c", "--code", "4"}, 0,
     "zentravo.device.alert {uid:a\\;b\\}c;alert:4;}"},
    {"RawText", {"--raw", "hello {x}"}, 0, "hello {x}"},
    {"FromAddress", {"--from", "127.0.0.3", "--uid", "U", "--code", "5"}, 0,
     "zentravo.device.alert {uid:U;alert:5;}"},
    {"MissingCode", {"--uid", "ABC123"}, 2, ""},
    {"RawWithUid", {"--raw", "x", "--uid", "y"}, 2, ""},
    {"UnknownOption", {"--uid", "A", "--code", "4", "--bogus", "1"}, 2, ""},
    {"BadPort", {"--uid", "A", "--code", "4", "--port", "70000"}, 2, ""},
    {"NegativeCodeIsANumber", {"--uid", "A", "--code", "-1"}, 0, "zentravo.device.alert {uid:A;alert:-1;}"},
    {"CodeWithTrailingText", {"--uid", "A", "--code", "4x"}, 2, ""},
    {"CodeWithLeadingBlank", {"--uid", "A", "--code", " 68"}, 2, ""},
    {"CodeTooLarge", {"--uid", "A", "--code", "4294967364"}, 2, ""},
    {"EsxiWord", {"--uid", "A", "--code", "4", "--esxi", "yes"}, 2, ""},
    {"EsxiEmpty", {"--uid", "A", "--code", "4", "--esxi", ""}, 2, ""},
    {"Ipv6Host", {"--uid", "A", "--code", "4", "--host", "::1"}, 2, ""},
};

class PwAlert : public ::testing::TestWithParam<PwAlertCase> {
 protected:
  void SetUp() override { EnterPrivateNetwork(); }
  void TearDown() override { LeavePrivateNetwork(); }
};

TEST_P(PwAlert, SendsAndPrintsTheAlert) {
  const PwAlertCase& c = GetParam();
  int rx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  ASSERT_GE(rx, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(rx, (sockaddr*)&sa, sizeof(sa)), 0);
  socklen_t len = sizeof(sa);
  ASSERT_EQ(getsockname(rx, (sockaddr*)&sa, &len), 0);
  std::string port = std::to_string(ntohs(sa.sin_port));

  std::vector<std::string> argv = {PW_ALERT_BIN, "--host", "127.0.0.1"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  if (std::string(c.name) != "BadPort") argv.insert(argv.end(), {"--port", port});
  std::string out;
  EXPECT_EQ(RunProgram(argv, &out), c.exit_code);

  char buf[4096];
  sockaddr_in from{};
  socklen_t from_len = sizeof(from);
  ssize_t n = recvfrom(rx, buf, sizeof(buf), MSG_DONTWAIT, (sockaddr*)&from, &from_len);
  close(rx);
  if (c.datagram.empty()) {
    EXPECT_LT(n, 0) << "a datagram was sent on a usage error";
    return;
  }
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, (size_t)n), c.datagram);
  EXPECT_EQ(out, "sent to 127.0.0.1:" + port + ": " + c.datagram + "\n");
  if (std::string(c.name) == "FromAddress") {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
    EXPECT_STREQ(text, "127.0.0.3");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PwAlert, ::testing::ValuesIn(kPwAlertCases),
                         [](const ::testing::TestParamInfo<PwAlertCase>& i) { return std::string(i.param.name); });

TEST(PwAlertHelp, NamesTheDryRunAndWhatADrillDoes) {
  std::string out;
  ASSERT_EQ(RunProgram({PW_ALERT_BIN, "--help"}, &out), 0);
  EXPECT_NE(out.find("DRY_RUN=1"), std::string::npos) << out;
  EXPECT_NE(out.find("real fire drill"), std::string::npos) << out;
  ASSERT_EQ(RunProgram({PW_ALERT_BIN, "--version"}, &out), 0);
  EXPECT_EQ(out.compare(0, 9, "pw-alert "), 0) << out;
}

TEST_F(PowerwatchAgent, PwAlertTriggersARunningAgent) {
  AgentInstall& agent = StartAgent(Config("uid=ABC123\ntime=1\n"));
  ASSERT_GT(child_, 0);
  std::string out;
  ASSERT_EQ(RunProgram({PW_ALERT_BIN, "--uid", "ABC123@drill", "--code", "68", "--esxi", "1"}, &out), 0);
  ASSERT_TRUE(WaitScripts(1));
  EXPECT_TRUE(agent.Halts().empty());
}

}  // namespace

// ---------------------------------------------------------------- packaging

namespace {

std::string SourceFile(const std::string& rel) { return ReadFile(std::string(TEST_SOURCE_DIR) + "/" + rel); }

TEST_F(PowerwatchAgent, SampleConfigWorksOnceTheUidIsFilledIn) {
  std::string sample = SourceFile("powerwatch/config.inf");
  size_t uid = sample.find("\nuid=\n");
  ASSERT_NE(uid, std::string::npos) << "the sample should ship with an empty uid";
  sample.replace(uid, 6, "\nuid=ABC123\n");
  AgentInstall& agent = StartAgent(sample);
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(SendDatagram(Control(), "127.0.0.9"));  // no allow-list in the sample
  ASSERT_TRUE(WaitScripts(1));
  EXPECT_TRUE(agent.Halts().empty());
}

TEST_F(PowerwatchAgent, SampleConfigAsShippedNeverTriggers) {
  AgentInstall& agent = StartAgent(SourceFile("powerwatch/config.inf"));
  ASSERT_GT(child_, 0);
  ASSERT_TRUE(SendDatagram(Alert("", "68", "1")));
  ASSERT_TRUE(SendDatagram(Alert("ABC123", "68", "1")));
  ASSERT_TRUE(Drained());
  Pause(1500);
  EXPECT_TRUE(agent.Scripts().empty());
}

// The sample ESXi script, run with stand-ins for the host's tools: one
// running guest and one that is off.
struct EsxiScriptCase {
  const char* name;
  bool dry_run;
};

const EsxiScriptCase kEsxiScriptCases[] = {{"DryRunOnlyPrints", true}, {"RealRunStopsGuestsThenPowersOff", false}};

class SampleEsxiScript : public ::testing::TestWithParam<EsxiScriptCase> {};

TEST_P(SampleEsxiScript, ShutsDownRunningGuestsThenTheHost) {
  AgentInstall box(POWERWATCH_BIN, "");
  std::string bin = box.Path("bin");
  std::string calls = box.Path("calls.txt");
  std::string out;
  auto write = [&](const std::string& name, const std::string& text) {
    FILE* f = fopen((bin + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
    chmod((bin + "/" + name).c_str(), 0755);
  };
  write("vim-cmd",
        "#!/bin/sh\ncase \"$1\" in\n"
        "vmsvc/getallvms) printf 'Vmid Name File\\n1 web [ds] web.vmx\\n2 db [ds] db.vmx\\n' ;;\n"
        "vmsvc/power.getstate) echo 'Retrieved runtime info'; "
        "if [ \"$2\" = 1 ]; then echo 'Powered on'; else echo 'Powered off'; fi ;;\n"
        "*) echo \"vim-cmd $*\" >> '" + calls + "' ;;\nesac\n");
  write("poweroff", "#!/bin/sh\necho poweroff >> '" + calls + "'\n");
  write("logger", "#!/bin/sh\nexit 0\n");
  // Never reach the host's own poweroff: the stand-in must be in place, and
  // PATH below names no sbin directory.
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(FileExists(bin + "/poweroff"));
  std::string script = std::string(TEST_SOURCE_DIR) + "/powerwatch/shutdown.sh";
  std::string env_path = "PATH=" + bin + ":/usr/bin:/bin";
  std::string dry = std::string("DRY_RUN=") + (GetParam().dry_run ? "1" : "0");
  ASSERT_EQ(RunProgram({"/usr/bin/env", "-i", env_path, dry, "GUEST_WAIT=0", "/bin/sh", script}, &out), 0);
  EXPECT_NE(out.find("shutdown.sh: vim-cmd vmsvc/power.shutdown 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("power.shutdown 2"), std::string::npos) << out;
  EXPECT_NE(out.find("shutdown.sh: poweroff\n"), std::string::npos) << out;
  std::vector<std::string> done = Lines(calls);
  if (GetParam().dry_run) {
    EXPECT_TRUE(done.empty());
  } else {
    EXPECT_EQ(done, (std::vector<std::string>{"vim-cmd vmsvc/power.shutdown 1", "poweroff"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleEsxiScript, ::testing::ValuesIn(kEsxiScriptCases),
                         [](const ::testing::TestParamInfo<EsxiScriptCase>& i) { return std::string(i.param.name); });

}  // namespace
