// Network queries against network setups made for the test. Each case runs
// in a forked child that enters network and mount namespaces of its own,
// builds its interfaces there (veth pairs with both ends inside), puts a
// resolver file of its own over /etc/resolv.conf in its private mount
// namespace, works in a private temporary directory, and reports what the
// queries gave. The host's own network setup and files are never touched:
// everything the child made disappears with it. Where namespaces cannot be
// made the cases are skipped.
#include "os_socket.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Report = std::map<std::string, std::string>;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a setup in the namespace needs; absent resolver text removes the file.
struct Scene {
  std::string setup;        // shell commands, run with "sh -e" after lo is up
  const char* resolv;       // the text of /etc/resolv.conf, or null for none
};

const char kSkip[] = "SKIP ";

// Child side: builds the scene and returns "" or a line starting "SKIP " or
// "FAIL " that says why it could not.
std::string enter_scene(const Scene& scene, const std::string& tmp) {
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
    return std::string(kSkip) + "cannot make network and mount namespaces: " + strerror(errno);
  // Nothing mounted from here on may reach the host's mount table.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string(kSkip) + "cannot make the mount namespace private: " + strerror(errno);
  std::string log = tmp + "/setup.log";
  if (system(("ip link set lo up >" + log + " 2>&1").c_str()) != 0)
    return std::string(kSkip) + "no usable ip command: " + read_file(log);
  if (system(("ip link add pwtest0 type veth peer name pwtest1 >" + log +
              " 2>&1 && ip link del pwtest0 >>" + log + " 2>&1").c_str()) != 0)
    return std::string(kSkip) + "veth pairs cannot be made: " + read_file(log);
  if (scene.setup.find("tuntap") != std::string::npos && access("/dev/net/tun", R_OK | W_OK) != 0)
    return std::string(kSkip) + "no usable /dev/net/tun for a tun device";
  if (!scene.setup.empty()) {
    std::ofstream(tmp + "/setup.sh") << scene.setup << "\n";
    if (system(("sh -e " + tmp + "/setup.sh >" + log + " 2>&1").c_str()) != 0)
      return "FAIL setup commands failed: " + read_file(log);
  }
  if (scene.resolv) {
    std::ofstream(tmp + "/resolv.conf") << scene.resolv;
    if (mount((tmp + "/resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
      return std::string(kSkip) + "cannot bind a resolver file over /etc/resolv.conf: " + strerror(errno);
  } else {
    // An overlay over /etc whose upper layer lives in a tmpfs of this
    // namespace, so that removing the file there removes nothing real.
    std::string ov = tmp + "/ov";
    mkdir(ov.c_str(), 0700);
    if (mount("tmpfs", ov.c_str(), "tmpfs", 0, "mode=0700") != 0)
      return std::string(kSkip) + "cannot mount a tmpfs: " + strerror(errno);
    mkdir((ov + "/upper").c_str(), 0700);
    mkdir((ov + "/work").c_str(), 0700);
    std::string opts = "lowerdir=/etc,upperdir=" + ov + "/upper,workdir=" + ov + "/work";
    if (mount("overlay", "/etc", "overlay", 0, opts.c_str()) != 0)
      return std::string(kSkip) + "cannot lay an overlay over /etc: " + strerror(errno);
    if (unlink("/etc/resolv.conf") != 0 && errno != ENOENT)
      return "FAIL cannot remove the resolver file in the overlay: " + std::string(strerror(errno));
  }
  // A stand-in cat first on PATH records how the name-server query calls it.
  mkdir((tmp + "/bin").c_str(), 0700);
  std::ofstream(tmp + "/bin/cat") << "#!/bin/sh\necho \"$@\" >>" << tmp << "/cat.log\nexec /bin/cat \"$@\"\n";
  chmod((tmp + "/bin/cat").c_str(), 0700);
  setenv("PATH", (tmp + "/bin:" + getenv("PATH")).c_str(), 1);
  mkdir((tmp + "/work").c_str(), 0700);
  if (chdir((tmp + "/work").c_str()) != 0) return "FAIL cannot enter the working directory";
  return "";
}

struct Outcome {
  std::string problem;  // "" or the "SKIP ..." / "FAIL ..." line
  Report report;
};

// Runs `probe` in a child inside the scene; every wait is bounded.
Outcome run_in_scene(const Scene& scene, const std::function<Report(const std::string& tmp)>& probe) {
  TempDir tmp("os_socket_test");
  if (tmp.path().empty()) return {"FAIL no temporary directory", {}};
  std::string out = tmp.path() + "/report";
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    std::string problem = enter_scene(scene, tmp.path());
    std::ofstream rep(out);
    if (!problem.empty()) {
      rep << "problem\t" << problem << "\n";
    } else {
      for (const auto& kv : probe(tmp.path())) {
        std::string v = kv.second;
        for (size_t i; (i = v.find('\n')) != std::string::npos;) v.replace(i, 1, "\\n");
        rep << kv.first << "\t" << v << "\n";
      }
    }
    rep.close();
    _exit(0);
  }
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 1200 && !ended; i++) {  // up to 120 s
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) ended = true;
    else poll(nullptr, 0, 100);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return {"FAIL the child did not finish in 120 s", {}};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"FAIL the child ended abnormally", {}};
  Outcome o;
  std::istringstream lines(read_file(out));
  for (std::string line; std::getline(lines, line);) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    if (line.substr(0, tab) == "problem") o.problem = line.substr(tab + 1);
    else o.report[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return o;
}

std::string ntop(const mx_addr& a) {
  char text[64];
  addr_ntop(text, &a);
  return text;
}

std::string hex6(const unsigned char* mac) {
  char text[16];
  snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

// "count name address/mask ..." of one interface listing.
std::string listing(int (*query)(int, mx_addr*, mx_addr*, char (*)[64]), bool with_addresses) {
  mx_addr ip[8], mask[8];
  char names[8][64];
  int n = query(8, with_addresses ? ip : nullptr, with_addresses ? mask : nullptr, names);
  std::string s = std::to_string(n);
  for (int i = 0; i < n && i < 8; i++) {
    s += std::string(" ") + names[i];
    if (with_addresses) s += " " + ntop(ip[i]) + "/" + ntop(mask[i]);
  }
  return s;
}

std::string mac_of(const char* name) {
  unsigned char mac[6];
  memset(mac, 0xee, sizeof mac);
  os_get_mac_addr(name, (char*)mac);
  return hex6(mac);
}

// Everything the interface queries give in the current family. Printed lines
// are captured as "stdout".
Report interface_probe(const std::string& tmp) {
  Report r;
  int saved = dup(1);
  int cap = open((tmp + "/stdout").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  fflush(stdout);
  dup2(cap, 1);
  r["ip_name"] = listing(os_get_ip_name, true);
  r["names_only"] = listing(os_get_ip_name, false);
  r["ip_name_v6"] = listing(os_get_ip_name_v6, true);
  char ip[64];
  os_get_ip(ip);
  r["ip"] = ip;
  mx_addr gw;
  memset(&gw, 0xab, sizeof gw);
  os_get_default_gateway(&gw);
  unsigned char untouched[24];
  memset(untouched, 0xab, sizeof untouched);
  r["gateway"] = memcmp(&gw, untouched, sizeof gw) == 0 ? "untouched" : ntop(gw);
  char id[13] = "untouched";
  os_get_device_identifier(id);
  r["identifier"] = id;
  r["mac_eth0"] = mac_of("eth0");
  r["mac_lo"] = mac_of("lo");
  r["mac_missing"] = mac_of("nosuch0");
  r["mac_15"] = mac_of("abcdefghijklmno");
  r["mac_16"] = mac_of("abcdefghijklmnoX");  // its first 15 bytes name mac_15's interface
  static char many[200][64];
  r["count_1"] = std::to_string(os_get_ip_name(1, nullptr, nullptr, many));
  r["count_200"] = std::to_string(os_get_ip_name(200, nullptr, nullptr, many));
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(cap);
  r["stdout"] = read_file(tmp + "/stdout");
  return r;
}

struct NetCase {
  const char* name;
  std::string setup;
  unsigned short family;  // the family the queries run in
  Report expected;        // the keys checked; others are not examined
};

// Two veth pairs with addresses, the first with a fixed hardware address and
// a default route; their peers x0 and x1 carry no IPv4 address.
const char kEth0Eth1[] =
    "ip link add eth0 type veth peer name x0\n"
    "ip link add eth1 type veth peer name x1\n"
    "for i in eth0 x0 eth1 x1; do ip link set $i up; done\n"
    "ip link set eth0 address 00:1a:2b:3c:4d:5e\n"
    "ip addr add 192.168.1.20/24 dev eth0\n"
    "ip addr add 203.0.113.7/24 dev eth1\n";

void PrintTo(const NetCase& c, std::ostream* os) { *os << c.name; }

class OsSocketNet : public ::testing::TestWithParam<NetCase> {};
TEST_P(OsSocketNet, QueriesSeeTheNamespacesInterfaces) {
  const NetCase& c = GetParam();
  Outcome o = run_in_scene({c.setup, "nameserver 192.0.2.53\n"}, [&c](const std::string& tmp) {
    os_sa_family = c.family;
    sockaddr_mx_size = c.family == AF_INET6 ? 28 : 16;
    return interface_probe(tmp);
  });
  if (o.problem.rfind(kSkip, 0) == 0) GTEST_SKIP() << o.problem;
  ASSERT_EQ(o.problem, "");
  for (const auto& kv : c.expected) EXPECT_EQ(o.report[kv.first], kv.second) << c.name << ": " << kv.first;
}
const NetCase kNetCases[] = {
    {"lo only", "", AF_INET,
     {{"ip_name", "0"}, {"names_only", "0"}, {"ip_name_v6", "0"}, {"ip", "0.0.0.0"},
      {"gateway", "0.0.0.0"}, {"identifier", "untouched"}, {"stdout", ""}, {"mac_lo", "000000000000"},
      {"mac_missing", "000000000000"}}},
    {"lo and pdp_ip0: the last resort is taken",
     "ip link add pdp_ip0 type veth peer name pdp_ip1\n"
     "ip link set pdp_ip0 up; ip link set pdp_ip1 up\n"
     "ip addr add 10.0.0.5/8 dev pdp_ip0\n"
     "ip link set pdp_ip0 address 02:00:00:00:00:05\n",
     AF_INET,
     {{"ip_name", "1 pdp_ip0 10.0.0.5/255.0.0.0"}, {"ip_name_v6", "1 pdp_ip0 10.0.0.5/255.0.0.0"},
      {"ip", "10.0.0.5"}, {"identifier", "020000000005"}}},
    {"lo, eth0 and pdp_ip0: eth0 wins",
     "ip link add eth0 type veth peer name pdp_ip0\n"
     "ip link set eth0 up; ip link set pdp_ip0 up\n"
     "ip link set eth0 address 00:1a:2b:3c:4d:5e\n"
     "ip addr add 10.0.0.5/8 dev pdp_ip0\n"
     "ip addr add 192.168.1.20/24 dev eth0\n"
     "ip route add default via 192.168.1.1 dev eth0\n",
     AF_INET,
     {{"ip_name", "1 eth0 192.168.1.20/255.255.255.0"}, {"names_only", "1 eth0"},
      {"ip_name_v6", "1 eth0 192.168.1.20/255.255.255.0"}, {"ip", "192.168.1.20"},
      {"gateway", "192.168.1.1"}, {"identifier", "001a2b3c4d5e"}, {"mac_eth0", "001a2b3c4d5e"},
      {"stdout", ""}}},
    {"two usable interfaces in the kernel's order", std::string(kEth0Eth1), AF_INET,
     {{"ip_name", "2 eth0 192.168.1.20/255.255.255.0 eth1 203.0.113.7/255.255.255.0"},
      {"ip_name_v6", "2 eth0 192.168.1.20/255.255.255.0 eth1 203.0.113.7/255.255.255.0"},
      {"ip", "192.168.1.20"}, {"identifier", "001a2b3c4d5e"}}},
    // The gateway is looked up for the first interface only: eth1's default
    // route is not eth0's, and eth0's own routes have no gateway flag.
    {"a gateway route of another interface is passed over",
     std::string(kEth0Eth1) + "ip route add default via 203.0.113.1 dev eth1\n", AF_INET,
     {{"gateway", "0.0.0.0"}}},
    {"the first gateway route of the first interface",
     std::string(kEth0Eth1) + "ip route add 198.51.100.0/24 via 192.168.1.254 dev eth0\n"
                               "ip route add default via 192.168.1.1 dev eth0\n",
     AF_INET, {{"gateway", "192.168.1.1"}}},
    // The table lists eth0's own subnet (no gateway flag) before this route.
    {"a route without the gateway flag is passed over",
     std::string(kEth0Eth1) + "ip route add 198.51.100.0/24 via 192.168.1.254 dev eth0\n", AF_INET,
     {{"gateway", "192.168.1.254"}}},
    // The column header is no route, even for an interface of its first word.
    {"the header line is skipped",
     "ip link add Iface type veth peer name x0\n"
     "ip link set Iface up; ip link set x0 up\n"
     "ip addr add 192.168.1.20/24 dev Iface\n"
     "ip route add default via 192.168.1.1 dev Iface\n",
     AF_INET, {{"ip_name", "1 Iface 192.168.1.20/255.255.255.0"}, {"gateway", "192.168.1.1"}}},
    // Addresses are judged only when they are asked for.
    {"a link-local address is not usable",
     "ip link add eth0 type veth peer name x0\n"
     "ip link set eth0 up; ip link set x0 up\n"
     "ip addr add 169.254.3.4/16 dev eth0\n",
     AF_INET,
     {{"ip_name", "0"}, {"names_only", "1 eth0"}, {"ip_name_v6", "0"}, {"ip", "0.0.0.0"}}},
    // Names handed to the kernel are never cut: a cut name would be another
    // interface's.
    {"hardware addresses by name",
     "ip link add abcdefghijklmno type veth peer name x0\n"
     "ip link set abcdefghijklmno address 02:00:00:00:00:15\n",
     AF_INET,
     {{"mac_15", "020000000015"}, {"mac_16", "000000000000"}, {"mac_missing", "000000000000"},
      {"mac_lo", "000000000000"}}},
    // A tun device has no hardware address: the identifier passes over its
    // zeros to the next interface, or keeps them when it is the only one.
    {"the identifier passes over a device without hardware address",
     "ip tuntap add mode tun name tun0\n"
     "ip addr add 198.51.100.7/24 dev tun0\n"
     "ip link add eth0 type veth peer name x0\n"
     "ip link set eth0 address 00:1a:2b:3c:4d:5e\n"
     "ip addr add 192.168.1.20/24 dev eth0\n",
     AF_INET, {{"names_only", "2 tun0 eth0"}, {"identifier", "001a2b3c4d5e"}}},
    {"the identifier of a device without hardware address alone",
     "ip tuntap add mode tun name tun0\n"
     "ip addr add 198.51.100.7/24 dev tun0\n",
     AF_INET, {{"names_only", "1 tun0"}, {"identifier", "000000000000"}}},
    // 80 interfaces with addresses: more than the room that max 1 gives.
    {"many interfaces",
     "for i in $(seq 1 40); do\n"
     "  ip link add a$i type veth peer name b$i\n"
     "  ip addr add 198.18.$i.1/24 dev a$i\n"
     "  ip addr add 198.19.$i.1/24 dev b$i\n"
     "  ip link set a$i up; ip link set b$i up\n"
     "done\n",
     AF_INET, {{"count_1", "1"}, {"count_200", "80"}}},
    {"IPv6: a global address, link-local ones passed over",
     "ip link add eth0 type veth peer name x0\n"
     "ip link set eth0 up; ip link set x0 up\n"
     "ip link set eth0 address 00:1a:2b:3c:4d:5e\n"
     "ip addr add 192.168.1.20/24 dev eth0\n"
     "ip addr add 2001:db8::20/64 dev eth0 nodad\n",
     AF_INET6,
     {{"ip_name", "1 eth0 2001:0db8:0000:0000:0000:0000:0000:0020/ffff:ffff:ffff:ffff:0000:0000:0000:0000"},
      {"ip", "32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.32"}, {"identifier", "001a2b3c4d5e"},
      {"gateway", "untouched"}, {"stdout", "error coming : os_get_default_gateway( )\\n"}}},
    {"IPv6: pdp_ip0 as the last resort",
     "ip link add eth0 type veth peer name pdp_ip0\n"
     "ip link set eth0 up; ip link set pdp_ip0 up\n"
     "ip addr add fd00::5/64 dev pdp_ip0 nodad\n",
     AF_INET6,
     {{"ip_name", "1 pdp_ip0 fd00:0000:0000:0000:0000:0000:0000:0005/ffff:ffff:ffff:ffff:0000:0000:0000:0000"}}},
    {"IPv6: lo only", "", AF_INET6, {{"ip_name", "0"}, {"ip", "0.0.0.0"}, {"identifier", "untouched"}}},
};
INSTANTIATE_TEST_SUITE_P(Table, OsSocketNet, ::testing::ValuesIn(kNetCases));

// Name servers and the family detection, in a private working directory.
struct DnsCase {
  const char* name;
  const char* resolv;     // null: no /etc/resolv.conf at all
  unsigned short family;  // the family os_get_dns runs in
  int only6;              // the argument of detect_addr
  Report expected;
};

Report dns_probe(const DnsCase& c, const std::string& tmp) {
  Report r;
  os_sa_family = c.family;
  sockaddr_mx_size = c.family == AF_INET6 ? 28 : 16;
  mx_addr dns[2];
  memset(dns, 0xab, sizeof dns);
  os_get_dns(dns);
  r["dns"] = ntop(dns[0]) + " " + ntop(dns[1]);
  r["dns_file_left"] = fs::exists(".dns") ? "1" : "0";
  r["cat"] = read_file(tmp + "/cat.log");
  detect_addr(c.only6);
  r["detect"] = std::to_string(os_sa_family) + " " + std::to_string(sockaddr_mx_size) + " " +
                std::to_string(IPV6_ONLY) + " " + std::to_string(os_ipv4_prefix_len);
  r["bcast"] = std::string(os_ipv6_broadcast_string) + " " + hex6(os_ipv6_broadcast) + hex6(os_ipv6_broadcast + 6) +
               hex6(os_ipv6_broadcast + 10).substr(4);
  os_get_dns(dns);
  r["dns_after_detect"] = ntop(dns[0]) + " " + ntop(dns[1]);
  return r;
}

const char kMixed[] =
    "# a resolver file of the test\n"
    "search example.test\n"
    "nameserver 192.168.1.1\n"
    "nameserver fd00::1\n"
    "options edns0\n"
    "nameserver\t203.0.113.5\n"
    "nameserver 198.51.100.9\n";
const char kZero4[] = "0.0.0.0 0.0.0.0";
const char kZero6[] = "0000:0000:0000:0000:0000:0000:0000:0000 0000:0000:0000:0000:0000:0000:0000:0000";

// A first IPv4 server, then IPv6 lines that bring the list (as ".dns" holds
// it) to 1011 bytes, then "192.0.2.22" across the end of the 1020 bytes read:
// only "192.0.2.2" of it is seen.
std::string long_resolv() {
  std::string s = "nameserver 192.0.2.1\n";                                  // 10 bytes in .dns
  for (int i = 0; i < 52; i++) s += "nameserver fd00:0:0:0:0:0:0:1\n";  // 19 each
  s += "nameserver fd00::abcd:1\n";                                       // 13
  return s + "nameserver 192.0.2.22\nnameserver 192.0.2.3\n";
}
const std::string kLong = long_resolv();

void PrintTo(const DnsCase& c, std::ostream* os) { *os << c.name; }

class OsGetDns : public ::testing::TestWithParam<DnsCase> {};
TEST_P(OsGetDns, ReadsTheResolverFileOfTheFamily) {
  const DnsCase& c = GetParam();
  Outcome o = run_in_scene({"", c.resolv}, [&c](const std::string& tmp) { return dns_probe(c, tmp); });
  if (o.problem.rfind(kSkip, 0) == 0) GTEST_SKIP() << o.problem;
  ASSERT_EQ(o.problem, "");
  for (const auto& kv : c.expected) EXPECT_EQ(o.report[kv.first], kv.second) << c.name << ": " << kv.first;
  // Whatever happened, the query leaves no file behind.
  EXPECT_EQ(o.report["dns_file_left"], "0") << c.name;
}
const DnsCase kDnsCases[] = {
    {"IPv4: the first two IPv4 servers", kMixed, AF_INET, 0,
     {{"dns", "192.168.1.1 203.0.113.5"}, {"cat", "/etc/resolv.conf\\n"}, {"detect", "2 16 0 0"},
      {"dns_after_detect", "192.168.1.1 203.0.113.5"}}},
    {"IPv6: the IPv6 server alone", kMixed, AF_INET6, 0,
     {{"dns", "fd00:0000:0000:0000:0000:0000:0000:0001 0000:0000:0000:0000:0000:0000:0000:0000"},
      {"detect", "2 16 0 0"}}},
    {"the broadcast stand-in", kMixed, AF_INET, 0,
     {{"bcast", "255.2.0.0.0.0.0.0.0.0.0.0.0.0.0.1 ff020000000000000000000000000001"}}},
    {"IPv6 servers only: the detection settles on IPv6", "nameserver fd00::53\nnameserver fd00::54\n", AF_INET, 0,
     {{"dns", kZero4}, {"detect", "10 28 0 0"},
      {"dns_after_detect",
       "fd00:0000:0000:0000:0000:0000:0000:0053 fd00:0000:0000:0000:0000:0000:0000:0054"}}},
    {"no resolver file: no command, IPv6", nullptr, AF_INET, 0,
     {{"dns", kZero4}, {"cat", ""}, {"detect", "10 28 0 0"}, {"dns_after_detect", kZero6}}},
    {"an empty resolver file", "", AF_INET, 0, {{"dns", kZero4}, {"detect", "10 28 0 0"}}},
    {"IPv6 only: the built-in server, nothing read", kMixed, AF_INET, 1,
     {{"detect", "10 28 1 0"}, {"cat", "/etc/resolv.conf\\n"},
      {"dns_after_detect", "2620:00fe:0000:0000:0000:0000:0000:00fe 0000:0000:0000:0000:0000:0000:0000:0000"}}},
    {"only the first 1020 bytes of the list are read", kLong.c_str(), AF_INET, 0,
     {{"dns", "192.0.2.1 192.0.2.2"}}},
};
INSTANTIATE_TEST_SUITE_P(Table, OsGetDns, ::testing::ValuesIn(kDnsCases));

}  // namespace
