#include "inet_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace {

// Every test starts from the process's initial settings and restores them.
class AddressModel : public ::testing::Test {
 protected:
  void TearDown() override { UseIPv4(); }
  static void UseIPv4() {
    os_sa_family = AF_INET;
    sockaddr_mx_size = 16;
    memset(os_ipv4_prefix, 0, 16);
    os_ipv4_prefix_len = 0;
    memset(os_ipv6_broadcast, 0, 16);
  }
  static void UseIPv6() {
    os_sa_family = AF_INET6;
    sockaddr_mx_size = 28;
  }
  static std::string Ntoa(const mx_addr& a) {
    char text[64];
    addr_ntoa(text, &a);
    return text;
  }
  static std::string Ntop(const mx_addr& a) {
    char text[64];
    addr_ntop(text, &a);
    return text;
  }
  static mx_addr Aton(const char* text) {
    mx_addr a;
    addr_aton(&a, text);
    return a;
  }
  static mx_addr Pton(const char* text) {
    mx_addr a;
    addr_pton(&a, text);
    return a;
  }
};

TEST_F(AddressModel, StartsAsIPv4AndLaysOutLikeTheKernelsAddresses) {
  EXPECT_EQ(os_sa_family, AF_INET);
  EXPECT_EQ(sockaddr_mx_size, 16u);
  EXPECT_EQ(IPV6_ONLY, 0);
  EXPECT_EQ(os_ipv4_prefix_len, 0);
  EXPECT_STREQ(os_ipv6_broadcast_string, "");
  EXPECT_EQ(sizeof(mx_addr), 24u);
  EXPECT_EQ(sizeof(sockaddr_mx), sizeof(sockaddr_in6));
  EXPECT_EQ(offsetof(sockaddr_mx, sin_port), offsetof(sockaddr_in, sin_port));
  EXPECT_EQ(offsetof(sockaddr_mx, sin_addr), offsetof(sockaddr_in, sin_addr));
  EXPECT_EQ(offsetof(sockaddr_mx, sin_addr) + offsetof(mx_addr, v6.addr), offsetof(sockaddr_in6, sin6_addr));
  EXPECT_EQ(offsetof(sockaddr_mx, sin_addr) + offsetof(mx_addr, v6.scope), offsetof(sockaddr_in6, sin6_scope_id));
  const unsigned char bcast[4] = {255, 255, 255, 255};
  EXPECT_EQ(memcmp(os_ipv4_broadcast, bcast, 4), 0);
  for (int i = 0; i < 16; i++) EXPECT_EQ(zero_addr[i], 0);
}

TEST_F(AddressModel, ZeroAddressBindsAnIPv4SocketOnAllLocalAddresses) {
  sockaddr_mx sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = os_sa_family;
  sa.sin_port = htons(0); // any free port: the test must not depend on 9601 being free
  int fd = socket(os_sa_family, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(bind(fd, (sockaddr*)&sa, sockaddr_mx_size), 0);
  sockaddr_in bound;
  socklen_t len = sizeof bound;
  ASSERT_EQ(getsockname(fd, (sockaddr*)&bound, &len), 0);
  EXPECT_EQ(bound.sin_family, AF_INET);
  EXPECT_EQ(bound.sin_addr.s_addr, htonl(INADDR_ANY));
  EXPECT_NE(bound.sin_port, 0);
  close(fd);
}

struct AtonCase {
  const char* text;
  const char* expected;
};
class AddrAton : public AddressModel, public ::testing::WithParamInterface<AtonCase> {};
TEST_P(AddrAton, ReadsDottedDecimalModulo256) {
  EXPECT_EQ(Ntoa(Aton(GetParam().text)), GetParam().expected) << GetParam().text;
}
const AtonCase kAtonCases[] = {
    {"192.168.1.20", "192.168.1.20"}, {"1.2.3.4.5", "1.2.3.4"}, {"300.1.1.1", "44.1.1.1"},
    {"1..2", "1.0.2.0"},              {"", "0.0.0.0"},          {"10", "10.0.0.0"},
    {"a.b.c.d", "0.0.0.0"},           {"-1.2.3.4", "255.2.3.4"}, {"1.2.3.4 x", "1.2.3.4"},
    {"255.255.255.255", "255.255.255.255"},
};
INSTANTIATE_TEST_SUITE_P(Table, AddrAton, ::testing::ValuesIn(kAtonCases));

TEST_F(AddressModel, TextInputClearsTheWholeUnion) {
  mx_addr a;
  memset(&a, 0xEE, sizeof a);
  addr_aton(&a, "1.2.3.4");
  for (int i = 0; i < 8; i++) EXPECT_EQ(a.v4.zero[i], 0);
  EXPECT_EQ(a.v6.scope, 0u);
  memset(&a, 0xEE, sizeof a);
  addr_xton(&a, "0101A8C");
  EXPECT_EQ(check_addr_zero(&a), 1);
  EXPECT_EQ(a.v6.scope, 0u);
}

struct TypeCase {
  const char* text;
  int expected;
};
class V4Type : public AddressModel, public ::testing::WithParamInterface<TypeCase> {};
TEST_P(V4Type, ClassifiesIPv4Addresses) {
  mx_addr a = Aton(GetParam().text);
  EXPECT_EQ(check_addr_v4_type(a.v4.addr), GetParam().expected) << GetParam().text;
  EXPECT_EQ(check_addr_private(&a), GetParam().expected == 1 ? 1 : 0);
}
const TypeCase kV4Cases[] = {
    {"10.1.2.3", 1},    {"127.0.0.1", 0},   {"203.0.113.5", 2}, {"169.254.1.1", 0},
    {"172.20.0.1", 1},  {"172.32.0.1", 2},  {"172.16.0.1", 1},  {"172.15.0.1", 2},
    {"192.168.0.1", 1}, {"192.169.0.1", 2}, {"224.0.0.1", 0},   {"0.0.0.0", 2},
    {"255.255.255.255", 0}, {"169.253.1.1", 2},
};
INSTANTIATE_TEST_SUITE_P(Table, V4Type, ::testing::ValuesIn(kV4Cases));

class V6Type : public AddressModel, public ::testing::WithParamInterface<TypeCase> {};
TEST_P(V6Type, ClassifiesIPv6Addresses) {
  UseIPv6();
  mx_addr a = Pton(GetParam().text);
  EXPECT_EQ(check_addr_v6_type(a.v6.addr), GetParam().expected) << GetParam().text;
  EXPECT_EQ(check_addr_private(&a), GetParam().expected == 1 ? 1 : 0);
}
const TypeCase kV6Cases[] = {
    {"2001:db8::1", 2}, {"fd00::1", 1}, {"fec0::1", 1}, {"fe80::1", 0}, {"::1", 0},
    {"ff02::1", 0},     {"3fff::1", 2}, {"4000::1", 0}, {"fc00::", 1},  {"fe40::1", 0},
};
INSTANTIATE_TEST_SUITE_P(Table, V6Type, ::testing::ValuesIn(kV6Cases));

struct FormatCase {
  unsigned short family;
  const char* text;
  int expected;
};
class AddrFormat : public ::testing::TestWithParam<FormatCase> {};
TEST_P(AddrFormat, CountsColonsAndDots) {
  EXPECT_EQ(check_addr_format(GetParam().family, GetParam().text), GetParam().expected) << GetParam().text;
}
const FormatCase kFormatCases[] = {
    {AF_INET, "1.2.3.4", 1},         {AF_INET, "a.b.c.d", 1},   {AF_INET, "1.2.3", 0},
    {AF_INET, "::ffff:1.2.3.4", 0},  {AF_INET6, "::ffff:1.2.3.4", 1}, {AF_INET6, "1.2.3.4", 0},
    {AF_INET6, "fe80::1", 1},        {AF_INET6, "::1.2", 0},    {AF_UNIX, "1.2.3.4", 0},
};
INSTANTIATE_TEST_SUITE_P(Table, AddrFormat, ::testing::ValuesIn(kFormatCases));

struct XtonCase {
  bool v6;
  const char* hex;
  const char* expected; // addr_ntop text
};
class AddrXton : public AddressModel, public ::testing::WithParamInterface<XtonCase> {};
TEST_P(AddrXton, ReadsRoutingTableHex) {
  if (GetParam().v6) UseIPv6();
  mx_addr a;
  addr_xton(&a, GetParam().hex);
  EXPECT_EQ(Ntop(a), GetParam().expected) << GetParam().hex;
}
const XtonCase kXtonCases[] = {
    {false, "0101A8C0", "192.168.1.1"},
    {false, "0101A8C", "0.0.0.0"},
    {false, "0101A8C000", "0.0.0.0"},
    {false, "00000000", "0.0.0.0"},
    {true, "0101A8C0", "0000:0000:0000:0000:0000:0000:0000:0000"},
    {true, "0100000000000000000000000000d00f", "0fd0:0000:0000:0000:0000:0000:0000:0001"},
};
INSTANTIATE_TEST_SUITE_P(Table, AddrXton, ::testing::ValuesIn(kXtonCases));

TEST_F(AddressModel, XtonRefusesOverLongText) {
  std::string hex(300, '1');
  mx_addr a;
  addr_xton(&a, hex.c_str());
  EXPECT_EQ(check_addr_zero(&a), 1);
}

TEST_F(AddressModel, IPv6TextFormsPrintEveryGroupInFull) {
  UseIPv6();
  mx_addr a = Pton("2001:db8::1");
  EXPECT_EQ(Ntop(a), "2001:0db8:0000:0000:0000:0000:0000:0001");
  EXPECT_EQ(Ntoa(a), "32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.1");
  EXPECT_EQ(Ntoa(Aton("32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.1")), "32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.1");
  EXPECT_EQ(Ntop(Pton("::ffff:1.2.3.4")), "0000:0000:0000:0000:0000:ffff:0102:0304");
  EXPECT_EQ(check_addr_zero(&(a = Pton("not an address"))), 1);
  EXPECT_EQ(check_addr_zero(&(a = Pton("1.2.3.4"))), 1);
  // Without a prefix, four numbers stay in the first four bytes.
  EXPECT_EQ(Ntop(Aton("1.2.3.4")), "0102:0304:0000:0000:0000:0000:0000:0000");
}

TEST_F(AddressModel, IPv4PtonReadsDottedDecimal) {
  EXPECT_EQ(Ntop(Pton("10.0.0.7")), "10.0.0.7");
}

TEST_F(AddressModel, TranslationPrefixEmbedsAndRecoversIPv4) {
  UseIPv6();
  mx_addr t = Pton("64:ff9b::c000:aa");
  memcpy(os_ipv4_prefix, t.v6.addr, 16);
  get_os_ipv4_prefix_len();
  EXPECT_EQ(os_ipv4_prefix_len, 12);
  mx_addr a = Aton("192.0.2.33");
  mx_addr expected = Pton("64:ff9b::c000:221");
  EXPECT_EQ(same_addr(&a, &expected), 1);
  EXPECT_EQ(Ntoa(a), "192.0.2.33");
  // An address outside the prefix prints in the 16-number form.
  mx_addr other = Pton("2001:db8::1");
  EXPECT_EQ(Ntoa(other), "32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.1");
}

struct PrefixCase {
  int last_nonzero; // -1: all zero
  int expected_len;
  const char* v4;
  const char* v6; // addr_ntop of the translated v4 address
};
class PrefixLength : public AddressModel, public ::testing::WithParamInterface<PrefixCase> {};
TEST_P(PrefixLength, FollowsTheLastNonZeroByteOfTheTemplate) {
  UseIPv6();
  memset(os_ipv4_prefix, 0, 16);
  os_ipv4_prefix[0] = 0x20;
  os_ipv4_prefix[1] = 0x01;
  if (GetParam().last_nonzero >= 0) {
    os_ipv4_prefix[GetParam().last_nonzero] = 0x77;
  } else {
    memset(os_ipv4_prefix, 0, 16);
  }
  get_os_ipv4_prefix_len();
  EXPECT_EQ(os_ipv4_prefix_len, GetParam().expected_len);
  if (GetParam().v4) {
    mx_addr a = Aton(GetParam().v4);
    EXPECT_EQ(Ntop(a), GetParam().v6);
    EXPECT_EQ(Ntoa(a), GetParam().v4);
  }
}
const PrefixCase kPrefixCases[] = {
    {7, 4, "10.20.30.40", "2001:0000:0a14:1e28:0000:0000:0000:0000"},
    {9, 5, "10.20.30.40", "2001:0000:000a:141e:0028:0000:0000:0000"},
    {10, 6, "10.20.30.40", "2001:0000:0000:0a14:001e:2800:0000:0000"},
    {11, 7, "10.20.30.40", "2001:0000:0000:000a:0014:1e28:0000:0000"},
    {12, 8, "10.20.30.40", "2001:0000:0000:0000:000a:141e:2800:0000"},
    {15, 12, "10.20.30.40", "2001:0000:0000:0000:0000:0000:0a14:1e28"},
    {-1, 0, nullptr, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Table, PrefixLength, ::testing::ValuesIn(kPrefixCases));

TEST_F(AddressModel, CopyCompareMaskAndBroadcast) {
  mx_addr ip = Aton("192.168.1.20"), mask = Aton("255.255.255.0"), net;
  ip.v6.scope = 7; // not an address byte under IPv4, and never copied
  get_subnet(&net, &ip, &mask);
  EXPECT_EQ(Ntoa(net), "192.168.1.0");
  mx_addr copy;
  memset(&copy, 0xEE, sizeof copy);
  copy_addr(&copy, &ip);
  EXPECT_EQ(same_addr(&copy, &ip), 1);
  EXPECT_EQ(same_addr(&copy, &net), 0);
  EXPECT_EQ(copy.v6.scope, 0u);
  copy_addr_bcast(&copy);
  EXPECT_EQ(check_addr_bcast(&copy), 1);
  EXPECT_EQ(Ntoa(copy), "255.255.255.255");
  EXPECT_EQ(check_addr_bcast(&ip), 0);
  EXPECT_EQ(check_addr_zero(&ip), 0);

  UseIPv6();
  mx_addr all_nodes = Pton("ff02::1");
  memcpy(os_ipv6_broadcast, all_nodes.v6.addr, 16);
  copy_addr_bcast(&copy);
  EXPECT_EQ(check_addr_bcast(&copy), 1);
  EXPECT_EQ(Ntop(copy), "ff02:0000:0000:0000:0000:0000:0000:0001");
  mx_addr v6 = Pton("2001:db8:1:2::5"), v6mask = Pton("ffff:ffff:ffff::"), v6net;
  v6.v6.flowinfo = 9;
  get_subnet(&v6net, &v6, &v6mask);
  EXPECT_EQ(Ntop(v6net), "2001:0db8:0001:0000:0000:0000:0000:0000");
  copy_addr(&copy, &v6);
  EXPECT_EQ(copy.v6.flowinfo, 0u);
  EXPECT_EQ(same_addr(&copy, &v6), 1);
}

TEST_F(AddressModel, UnknownFamilyLeavesOutputsAloneAndPredicatesFalse) {
  os_sa_family = AF_UNIX;
  mx_addr a;
  memset(&a, 0, sizeof a);
  EXPECT_EQ(check_addr_zero(&a), 0);
  EXPECT_EQ(check_addr_bcast(&a), 0);
  EXPECT_EQ(same_addr(&a, &a), 0);
  char text[8] = "keep";
  addr_ntoa(text, &a);
  EXPECT_STREQ(text, "keep");
  addr_aton(&a, "1.2.3.4");
  for (int i = 0; i < 24; i++) EXPECT_EQ(((unsigned char*)&a)[i], 0);
}

}  // namespace
