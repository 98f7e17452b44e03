// The address model: one address type for IPv4 and IPv6.
//
// The process has one current family, `os_sa_family`, and one matching socket
// address length, `sockaddr_mx_size`; every operation acts by the family at
// the moment it is called. Both start as IPv4 (AF_INET, 16); the family must
// be settled before the first socket is made. All address bytes are in
// network order.
#ifndef OS_TOOLS_INET_SOCKET_H
#define OS_TOOLS_INET_SOCKET_H

#include <stdint.h>
#include <sys/socket.h>

// The 24 bytes that follow the family and port fields of the kernel's IPv4 and
// IPv6 socket addresses.
typedef union mx_addr {
  struct {
    uint32_t flowinfo;
    unsigned char addr[16]; // the IPv6 address
    uint32_t scope;
  } v6;
  struct {
    unsigned char addr[4]; // the IPv4 address
    unsigned char zero[8]; // always 0
  } v4;
} mx_addr;

// A socket address for either family; the first 16 bytes are a valid IPv4
// socket address and all 28 a valid IPv6 one.
typedef struct sockaddr_mx_t {
  uint16_t sin_family; // AF_INET or AF_INET6
  uint16_t sin_port;   // network order
  mx_addr sin_addr;    // the address in the view of the family
} sockaddr_mx;

extern unsigned short os_sa_family;        // current family; AF_INET at start
extern socklen_t sockaddr_mx_size;         // 16 for IPv4, 28 for IPv6
extern int IPV6_ONLY;                      // set by the family detection; 0 at start
extern unsigned char os_ipv4_prefix[16];   // address-translation template; all 0
extern int os_ipv4_prefix_len;             // 4,5,6,7,8 or 12 bytes; 0: no translation
extern unsigned char os_ipv6_broadcast[16];  // the IPv6 stand-in for broadcast
extern char os_ipv6_broadcast_string[128];   // os_ipv6_broadcast as text
extern const unsigned char* os_ipv4_broadcast; // 255.255.255.255
extern const unsigned char* zero_addr;         // 16 zero bytes

// Zeroes all 24 bytes of `a`, then copies the address bytes of `b`.
void copy_addr(mx_addr* a, const mx_addr* b);
// Zeroes `a`, then sets the broadcast address of the current family.
void copy_addr_bcast(mx_addr* a);
// 1 when the address bytes of `a` and `b` are equal, else 0.
int same_addr(const mx_addr* a, const mx_addr* b);
// Zeroes `subnet`, then sets it to `ip` AND `submask`, byte by byte.
void get_subnet(mx_addr* subnet, const mx_addr* ip, const mx_addr* submask);

// 1 when all address bytes are 0.
int check_addr_zero(const mx_addr* a);
// 1 when the address is the current family's broadcast address.
int check_addr_bcast(const mx_addr* a);
// 1 when the address classifies as private (1) for the current family.
int check_addr_private(const mx_addr* a);
// 1 when the text's ':' and '.' counts fit `family` (AF_INET: 3 dots, no
// colon; AF_INET6: a colon and no dot or 3 dots); digits are not examined.
int check_addr_format(unsigned short family, const char* a);
// 0 host/link only, 1 private, 2 public, for 4 IPv4 address bytes.
int check_addr_v4_type(const unsigned char* addr);
// 0 host/link only, 1 private, 2 public, for 16 IPv6 address bytes.
int check_addr_v6_type(const unsigned char* addr);

// Dotted decimal text: 4 numbers for IPv4 (16 bytes with NUL); for IPv6 the
// embedded IPv4 address when the translation prefix matches, else 16 numbers
// (64 bytes with NUL).
void addr_ntoa(char* a, const mx_addr* n);
// IPv4 as addr_ntoa; IPv6 as eight full 4-digit lowercase groups (40 bytes).
void addr_ntop(char* a, const mx_addr* n);
// Reads dotted decimal numbers (each modulo 256) into the address bytes; under
// IPv6 four numbers are translated when a prefix is known.
void addr_aton(mx_addr* n, const char* a);
// IPv4 as addr_aton; IPv6 in the standard text form; rejected text gives the
// zero address.
void addr_pton(mx_addr* n, const char* a);
// Hexadecimal text as the kernel's routing tables print it (8 digits for IPv4,
// 32 for IPv6, bytes reversed); any other length gives the zero address.
void addr_xton(mx_addr* n, const char* hex);
// Derives os_ipv4_prefix_len from os_ipv4_prefix (0 for an all-zero template).
void get_os_ipv4_prefix_len();

#endif
