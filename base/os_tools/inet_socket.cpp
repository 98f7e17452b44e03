#include "inet_socket.h"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include "nstring.h"
#include "parse.h"

static_assert(sizeof(mx_addr) == 24, "mx_addr must match the kernel's address tails");
static_assert(sizeof(sockaddr_mx) == 28, "sockaddr_mx must match sockaddr_in6");

static const unsigned char k_ipv4_broadcast[4] = {255, 255, 255, 255};
static const unsigned char k_zero[16] = {0};

unsigned short os_sa_family = AF_INET;
socklen_t sockaddr_mx_size = 16;
int IPV6_ONLY = 0;
unsigned char os_ipv4_prefix[16] = {0};
int os_ipv4_prefix_len = 0;
unsigned char os_ipv6_broadcast[16] = {0};
char os_ipv6_broadcast_string[128] = "";
const unsigned char* os_ipv4_broadcast = k_ipv4_broadcast;
const unsigned char* zero_addr = k_zero;

// Address bytes of the current family: 4, 16, or 0 for any other family.
static int addr_size() {
  if (os_sa_family == AF_INET) return 4;
  if (os_sa_family == AF_INET6) return 16;
  return 0;
}

static unsigned char* bytes(mx_addr* a) { return os_sa_family == AF_INET ? a->v4.addr : a->v6.addr; }
static const unsigned char* bytes(const mx_addr* a) { return os_sa_family == AF_INET ? a->v4.addr : a->v6.addr; }

static const unsigned char* broadcast() { return os_sa_family == AF_INET ? os_ipv4_broadcast : os_ipv6_broadcast; }

void copy_addr(mx_addr* a, const mx_addr* b) {
  memset(a, 0, sizeof *a);
  memcpy(bytes(a), bytes(b), (size_t)addr_size());
}

void copy_addr_bcast(mx_addr* a) {
  memset(a, 0, sizeof *a);
  memcpy(bytes(a), broadcast(), (size_t)addr_size());
}

int same_addr(const mx_addr* a, const mx_addr* b) {
  int n = addr_size();
  return n > 0 && memcmp(bytes(a), bytes(b), (size_t)n) == 0 ? 1 : 0;
}

void get_subnet(mx_addr* subnet, const mx_addr* ip, const mx_addr* submask) {
  memset(subnet, 0, sizeof *subnet);
  int n = addr_size();
  for (int i = 0; i < n; i++) bytes(subnet)[i] = bytes(ip)[i] & bytes(submask)[i];
}

int check_addr_zero(const mx_addr* a) {
  int n = addr_size();
  return n > 0 && memcmp(bytes(a), zero_addr, (size_t)n) == 0 ? 1 : 0;
}

int check_addr_bcast(const mx_addr* a) {
  int n = addr_size();
  return n > 0 && memcmp(bytes(a), broadcast(), (size_t)n) == 0 ? 1 : 0;
}

int check_addr_private(const mx_addr* a) {
  if (os_sa_family == AF_INET) return check_addr_v4_type(a->v4.addr) == 1 ? 1 : 0;
  if (os_sa_family == AF_INET6) return check_addr_v6_type(a->v6.addr) == 1 ? 1 : 0;
  return 0;
}

int check_addr_format(unsigned short family, const char* a) {
  int colons = 0, dots = 0;
  for (; *a; a++) {
    if (*a == ':') colons++;
    if (*a == '.') dots++;
  }
  if (family == AF_INET) return dots == 3 && colons == 0 ? 1 : 0;
  if (family == AF_INET6) return colons > 0 && (dots == 0 || dots == 3) ? 1 : 0;
  return 0;
}

int check_addr_v4_type(const unsigned char* addr) {
  unsigned char a = addr[0], b = addr[1];
  if (a < 128) {
    if (a == 10) return 1;
    if (a == 127) return 0;
    return 2;
  }
  if (a < 192) {
    if (a == 169 && b == 254) return 0;
    if (a == 172 && (b >> 4) == 1) return 1;
    return 2;
  }
  if (a < 224) return a == 192 && b == 168 ? 1 : 2;
  return 0; // multicast and reserved
}

int check_addr_v6_type(const unsigned char* addr) {
  if (addr[0] >= 0x20 && addr[0] <= 0x3F) return 2;                   // global unicast
  if (addr[0] == 0xFC || addr[0] == 0xFD) return 1;                   // unique local
  if (addr[0] == 0xFE && (addr[1] & 0xC0) == 0xC0) return 1;          // site-local
  return 0;
}

// Positions of the four embedded IPv4 bytes for a prefix length; null for a
// length that embeds nothing.
static const int* embed_positions(int prefix_len) {
  static const int p4[] = {4, 5, 6, 7}, p5[] = {5, 6, 7, 9}, p6[] = {6, 7, 9, 10};
  static const int p7[] = {7, 9, 10, 11}, p8[] = {9, 10, 11, 12}, p12[] = {12, 13, 14, 15};
  switch (prefix_len) {
    case 4: return p4;
    case 5: return p5;
    case 6: return p6;
    case 7: return p7;
    case 8: return p8;
    case 12: return p12;
    default: return nullptr;
  }
}

static void translate_v4_to_v6(unsigned char* v6, const unsigned char* v4) {
  memcpy(v6, os_ipv4_prefix, 16);
  const int* pos = embed_positions(os_ipv4_prefix_len);
  if (!pos) return;
  for (int i = 0; i < 4; i++) v6[pos[i]] = v4[i];
}

static void translate_v6_to_v4(unsigned char* v4, const unsigned char* v6) {
  const int* pos = embed_positions(os_ipv4_prefix_len);
  for (int i = 0; i < 4; i++) v4[i] = pos ? v6[pos[i]] : 0;
}

void get_os_ipv4_prefix_len() {
  int last = -1;
  for (int i = 0; i < 16; i++)
    if (os_ipv4_prefix[i]) last = i;
  switch (last + 1) {
    case 0: os_ipv4_prefix_len = 0; break;
    case 8: os_ipv4_prefix_len = 4; break;
    case 10: os_ipv4_prefix_len = 5; break;
    case 11: os_ipv4_prefix_len = 6; break;
    case 12: os_ipv4_prefix_len = 7; break;
    case 13: os_ipv4_prefix_len = 8; break;
    default: os_ipv4_prefix_len = 12; break;
  }
}

// Writes the bytes as "%d." each and replaces the last dot by the NUL.
static void dotted(char* a, const unsigned char* b, int n) {
  int len = 0;
  for (int i = 0; i < n; i++) len += sprintf(a + len, "%d.", b[i]);
  a[len > 0 ? len - 1 : 0] = 0;
}

static bool has_v4_prefix(const unsigned char* v6) {
  return os_ipv4_prefix_len > 0 && memcmp(v6, os_ipv4_prefix, (size_t)os_ipv4_prefix_len) == 0;
}

void addr_ntoa(char* a, const mx_addr* n) {
  if (os_sa_family == AF_INET) {
    dotted(a, n->v4.addr, 4);
  } else if (os_sa_family == AF_INET6) {
    if (has_v4_prefix(n->v6.addr)) {
      unsigned char v4[4];
      translate_v6_to_v4(v4, n->v6.addr);
      dotted(a, v4, 4);
    } else {
      dotted(a, n->v6.addr, 16);
    }
  }
}

void addr_ntop(char* a, const mx_addr* n) {
  if (os_sa_family != AF_INET6) {
    addr_ntoa(a, n);
    return;
  }
  int len = 0;
  for (int i = 0; i < 16; i += 2) len += sprintf(a + len, "%02x%02x:", n->v6.addr[i], n->v6.addr[i + 1]);
  a[len - 1] = 0;
}

void addr_aton(mx_addr* n, const char* a) {
  memset(n, 0, sizeof *n);
  int max = addr_size();
  if (max == 0 || !a) return;
  unsigned char* out = bytes(n);
  int count = 0;
  const char* p = a;
  while (count < max) {
    out[count++] = (unsigned char)parse_int_len(p, 0); // modulo 256
    const char* dot = strchr(p, '.');
    if (!dot) break;
    p = dot + 1;
  }
  if (os_sa_family == AF_INET6 && count == 4 && os_ipv4_prefix_len != 0) {
    unsigned char v4[4];
    memcpy(v4, out, 4);
    translate_v4_to_v6(out, v4);
  }
}

void addr_pton(mx_addr* n, const char* a) {
  if (os_sa_family != AF_INET6) {
    addr_aton(n, a);
    return;
  }
  memset(n, 0, sizeof *n);
  if (a && inet_pton(AF_INET6, a, n->v6.addr) != 1) memset(n, 0, sizeof *n);
}

void addr_xton(mx_addr* n, const char* hex) {
  memset(n, 0, sizeof *n);
  if (!hex) return;
  size_t len = strnlen(hex, 257);
  if (len > 256) return;
  int want = os_sa_family == AF_INET ? 8 : os_sa_family == AF_INET6 ? 32 : -1;
  if ((int)len != want) return;
  char raw[16];
  hex2bin(raw, hex, want);
  unsigned char* out = bytes(n);
  // The kernel prints the address as a host-order number: reverse the bytes.
  for (int i = 0; i < want / 2; i++) out[i] = (unsigned char)raw[want / 2 - 1 - i];
}
