// libFuzzer target: address text parsers under both families, with the
// printed forms checked against their documented sizes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <string>

#include "inet_socket.h"

static void check(bool ok) {
  if (!ok) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  // The first byte picks the family and whether a translation prefix is known.
  unsigned mode = data[0];
  std::string text((const char*)data + 1, size - 1); // NUL-terminated copy
  os_sa_family = (mode & 1) ? AF_INET6 : AF_INET;
  sockaddr_mx_size = (mode & 1) ? 28 : 16;
  memset(os_ipv4_prefix, 0, sizeof os_ipv4_prefix);
  if (mode & 2) {
    os_ipv4_prefix[0] = 0x64;
    os_ipv4_prefix[1] = 0xff;
    os_ipv4_prefix[2] = 0x9b;
    os_ipv4_prefix[4 + (mode >> 2) % 12] = 0xaa;
  }
  get_os_ipv4_prefix_len();

  mx_addr a;
  char out[80];
  addr_aton(&a, text.c_str());
  addr_ntoa(out, &a);
  check(strlen(out) < ((mode & 1) ? 64u : 16u));
  addr_pton(&a, text.c_str());
  addr_ntop(out, &a);
  check(strlen(out) < 40u);
  addr_xton(&a, text.c_str());
  addr_ntoa(out, &a);
  check(check_addr_format(AF_INET, text.c_str()) <= 1 && check_addr_format(AF_INET6, text.c_str()) <= 1);
  if (os_sa_family == AF_INET) check(a.v4.zero[0] == 0 && a.v6.scope == 0);
  return 0;
}
