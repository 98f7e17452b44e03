#include "os_socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os_file.h"
#include "os_tools/parse.h"
#include "os_tools/profile_lines.h"

char os_ipv6_only_dns[64] = "2620:fe::fe";

static const char k_last_resort_prefix[] = "pdp_";

// Runs a shell command for its effect only; its result is not examined.
static void run_shell(const char* command) {
  if (system(command) != 0) return;
}

// Reads the first 1020 bytes of a file into text (room for 1024) and ends
// them with a NUL; returns how many were read, or -1 when it cannot be opened.
static int read_head(const char* path, char* text) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) return -1;
  size_t n = fread(text, 1, 1020, f);
  text[n] = '\0';
  fclose(f);
  return (int)n;
}

static bool last_resort(const char* name) {
  return strncmp(name, k_last_resort_prefix, sizeof k_last_resort_prefix - 1) == 0;
}

static void copy_name(char* slot, const char* name) {
  size_t n = strnlen(name, 63);
  memcpy(slot, name, n);
  slot[n] = '\0';
}

// The kernel's socket address as the address model sees it: the bytes after
// its family and port fields.
static mx_addr tail_of(const struct sockaddr* sa) {
  mx_addr a;
  memset(&a, 0, sizeof a);
  if (sa->sa_family == AF_INET) {
    memcpy(a.v4.addr, &((const struct sockaddr_in*)sa)->sin_addr, 4);
  } else if (sa->sa_family == AF_INET6) {
    const struct sockaddr_in6* s6 = (const struct sockaddr_in6*)sa;
    a.v6.flowinfo = s6->sin6_flowinfo;
    memcpy(a.v6.addr, &s6->sin6_addr, 16);
    a.v6.scope = s6->sin6_scope_id;
  }
  return a;
}

// Fills an interface request with `name`; false when the kernel could not
// take the name whole (a cut name might be another interface's).
static bool request_for(struct ifreq* req, const char* name) {
  memset(req, 0, sizeof *req);
  size_t n = strnlen(name, IFNAMSIZ);
  if (n >= IFNAMSIZ) return false;
  memcpy(req->ifr_name, name, n);
  return true;
}

int os_get_ip_name(int max, mx_addr* ip, mx_addr* mask, char (*mac_name)[64]) {
  if (os_sa_family == AF_INET6) return os_get_ip_name_v6(max, ip, mask, mac_name);
  if (max < 1) return 0;
  int s = socket(os_sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  // Room for every requested interface and then some; the kernel fills at
  // most ifc_len bytes and says how many it used.
  int room = max + 66;
  struct ifreq* reqs = (struct ifreq*)calloc((size_t)room, sizeof(struct ifreq));
  if (reqs == nullptr) {
    close(s);
    return 0;
  }
  struct ifconf conf;
  conf.ifc_len = room * (int)sizeof(struct ifreq);
  conf.ifc_req = reqs;
  if (ioctl(s, SIOCGIFCONF, &conf) < 0) {
    close(s);
    free(reqs);
    return 0;
  }
  int n = conf.ifc_len / (int)sizeof(struct ifreq);
  if (n > room) n = room;
  int cn = 0;
  for (int pass = 0; pass < 2 && cn == 0; pass++) {
    for (int i = 0; i < n && cn < max; i++) {
      const struct ifreq* r = &reqs[i];
      if (r->ifr_addr.sa_family != os_sa_family) continue;
      if (pass == 0 && last_resort(r->ifr_name)) continue;
      struct ifreq q;
      memcpy(&q, r, sizeof q);
      if (ioctl(s, SIOCGIFFLAGS, &q) < 0 || (q.ifr_flags & IFF_LOOPBACK)) continue;
      if (mac_name) copy_name(mac_name[cn], r->ifr_name);
      if (ip) {
        mx_addr a = tail_of(&r->ifr_addr);
        copy_addr(&ip[cn], &a);
        if (check_addr_v4_type(ip[cn].v4.addr) == 0) continue;
      }
      if (mask) {
        memcpy(&q, r, sizeof q);
        if (ioctl(s, SIOCGIFNETMASK, &q) == 0) {
          memset(&mask[cn], 0, sizeof mask[cn]);
          memcpy(mask[cn].v4.addr, &((const struct sockaddr_in*)&q.ifr_netmask)->sin_addr, 4);
        }
      }
      cn++;
    }
  }
  close(s);
  free(reqs);
  return cn;
}

static int addr_class(const struct sockaddr* sa) {
  mx_addr a = tail_of(sa);
  if (sa->sa_family == AF_INET) return check_addr_v4_type(a.v4.addr);
  return check_addr_v6_type(a.v6.addr);
}

int os_get_ip_name_v6(int max, mx_addr* ip, mx_addr* mask, char (*mac_name)[64]) {
  if (max < 1) return 0;
  struct ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0 || all == nullptr) return 0;
  int cn = 0;
  for (int pass = 0; pass < 2 && cn == 0; pass++) {
    for (struct ifaddrs* e = all; e && cn < max; e = e->ifa_next) {
      if (e->ifa_addr == nullptr || e->ifa_addr->sa_family != os_sa_family) continue;
      if (e->ifa_flags & IFF_LOOPBACK) continue;
      if (pass == 0 && last_resort(e->ifa_name)) continue;
      if (addr_class(e->ifa_addr) == 0) continue;
      if (mac_name) copy_name(mac_name[cn], e->ifa_name);
      if (ip) {
        mx_addr a = tail_of(e->ifa_addr);
        copy_addr(&ip[cn], &a);
      }
      if (mask) {
        // An entry without a netmask gets the zero mask rather than a read
        // through a null pointer.
        mx_addr m;
        memset(&m, 0, sizeof m);
        if (e->ifa_netmask) m = tail_of(e->ifa_netmask);
        copy_addr(&mask[cn], &m);
      }
      cn++;
    }
  }
  freeifaddrs(all);
  return cn;
}

void os_get_dns(mx_addr* dns_ip) {
  memset(&dns_ip[0], 0, sizeof dns_ip[0]);
  memset(&dns_ip[1], 0, sizeof dns_ip[1]);
  if (IPV6_ONLY && os_sa_family == AF_INET6) {
    addr_pton(&dns_ip[0], os_ipv6_only_dns);
    return;
  }
  if (os_ftype("/etc/resolv.conf") == OS_FTYPE_NONE) return;
  // What counts is the file the command leaves, not its result.
  run_shell("cat /etc/resolv.conf | grep nameserver | awk  '{print $2}' > .dns");
  char text[1024];
  int n = read_head(".dns", text);
  if (n < 0) return;
  run_shell("rm -f .dns");
  profile_lines* lines = profile_lines_open_buff(text, n, "\n");
  int filled = 0;
  for (int i = 0; i < lines->count && filled < 2; i++) {
    if (!check_addr_format(os_sa_family, lines->lines[i])) continue;
    addr_pton(&dns_ip[filled++], lines->lines[i]);
  }
  profile_lines_close(lines);
}

void os_get_default_gateway(mx_addr* gateway_ip) {
  if (os_sa_family == AF_INET6) {
    printf("error coming : os_get_default_gateway( )\n");
    return;
  }
  memset(gateway_ip, 0, sizeof *gateway_ip);
  mx_addr ip;
  char name[1][64];
  if (os_get_ip_name(1, &ip, nullptr, name) < 1) return;
  // The table is fixed-width: this holds its header and first seven routes.
  char text[1024];
  int n = read_head("/proc/net/route", text);
  if (n < 0) return;
  profile_lines* lines = profile_lines_open_buff(text, n, "\n");
  for (int i = 1; i < lines->count; i++) {
    const char* line = lines->lines[i];
    profile_lines* words = profile_lines_open_buff(line, (int)strlen(line), " ");
    bool found = false;
    if (words->count > 3 && strcmp(words->lines[0], name[0]) == 0) {
      unsigned int flags = parse_hex_len(words->lines[3], (int)strlen(words->lines[3]));
      if (flags & 0x2) {  // a route through a gateway
        addr_xton(gateway_ip, words->lines[2]);
        found = true;
      }
    }
    profile_lines_close(words);
    if (found) break;
  }
  profile_lines_close(lines);
}

void os_get_mac_addr(const char* mac_name, char* mac_addr) {
  memset(mac_addr, 0, 6);
  int s = socket(os_sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  struct ifreq req;
  if (request_for(&req, mac_name) && ioctl(s, SIOCGIFHWADDR, &req) == 0)
    memcpy(mac_addr, req.ifr_hwaddr.sa_data, 6);
  close(s);
}

void detect_addr(int SET_IPV6_ONLY) {
  IPV6_ONLY = SET_IPV6_ONLY;
  os_ipv4_prefix_len = 0;
  inet_pton(AF_INET6, "FF02::1", os_ipv6_broadcast);
  char* p = os_ipv6_broadcast_string;
  for (int i = 0; i < 16; i++) p += sprintf(p, "%d.", os_ipv6_broadcast[i]);
  p[-1] = '\0';
  if (IPV6_ONLY == 0) {
    os_sa_family = AF_INET;
    sockaddr_mx_size = 16;
    mx_addr dns[2];
    os_get_dns(dns);
    if (!check_addr_zero(&dns[0])) return;
  }
  os_sa_family = AF_INET6;
  sockaddr_mx_size = 28;
}

void os_get_ip(char* ip) {
  mx_addr a;
  if (os_get_ip_name(1, &a, nullptr, nullptr) < 1) {
    strcpy(ip, "0.0.0.0");
    return;
  }
  addr_ntoa(ip, &a);
}

void os_get_device_identifier(char* buf) {
  mx_addr ip[8];
  char names[8][64];
  int n = os_get_ip_name(8, ip, nullptr, names);
  for (int i = 0; i < n; i++) {
    unsigned char mac[6];
    os_get_mac_addr(names[i], (char*)mac);
    sprintf(buf, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    if (memcmp(mac, zero_addr, 6) != 0) break;
  }
}
