// Queries about the host's own network setup, in the current address family
// (os_sa_family): usable interfaces with their addresses, masks and names,
// the configured name servers, the default gateway, hardware addresses, the
// primary address as text, a device identifier, and the family detection.
//
// A usable interface is one of the current family that is not a loopback
// device and, when addresses are asked for, whose address is good for more
// than the host and its link. Interfaces whose names begin with "pdp_" are
// used only when no other interface qualifies.
//
// Every failure ends a query quietly with what it had gathered (often
// nothing: a count of 0, a zero address, zero hardware bytes). Main flow only.
//
// The name-server query works through the shell and a file ".dns" in the
// current working directory, which are part of its contract: call it only
// from a working directory that no user but the process's own can write,
// and from one process per directory at a time.
#pragma once

#include "os_tools/inet_socket.h"

// IPv6 name server used by os_get_dns when the process asked for IPv6 only:
// a public resolver's address in the standard IPv6 text form.
extern char os_ipv6_only_dns[64];

// Number of usable interfaces found, at most `max` (at least 1). `ip`, `mask`
// and `mac_name` may each be null; otherwise entry i of each receives the
// address, the netmask and the name of the i-th interface. Under IPv6 this is
// os_get_ip_name_v6.
int os_get_ip_name(int max, mx_addr* ip, mx_addr* mask, char (*mac_name)[64]);
// The same from the system's interface-address list, for either family.
int os_get_ip_name_v6(int max, mx_addr* ip, mx_addr* mask, char (*mac_name)[64]);
// Up to two name servers of the current family from "/etc/resolv.conf" into
// dns_ip[0] and dns_ip[1]; entries not filled are zero. Runs
// "cat /etc/resolv.conf | grep nameserver | awk  '{print $2}' > .dns" in the
// working directory, reads at most 1020 bytes of ".dns" and removes it with
// "rm -f .dns". Under IPv6 with IPV6_ONLY set it gives os_ipv6_only_dns alone.
void os_get_dns(mx_addr* dns_ip);
// The IPv4 gateway of the first gateway route of the first usable interface
// in "/proc/net/route", or zero. Under IPv6 prints
// "error coming : os_get_default_gateway( )" and leaves `gateway_ip` as it was.
void os_get_default_gateway(mx_addr* gateway_ip);
// The 6-byte hardware address of the named interface, or 6 zero bytes. A
// name of 16 bytes or more is never handed to the kernel (cut, it could name
// another interface). Interface name slots are char[64].
void os_get_mac_addr(const char* mac_name, char* mac_addr);
// Settles the process's family, once at start-up before any socket exists:
// IPv6 when SET_IPV6_ONLY is set or "/etc/resolv.conf" names no IPv4 name
// server, else IPv4. Also sets IPV6_ONLY, clears the translation length and
// sets os_ipv6_broadcast (ff02::1) and its text.
void detect_addr(int SET_IPV6_ONLY);
// The first usable interface's address as addr_ntoa text, or "0.0.0.0".
// `ip` needs 16 bytes under IPv4, 64 under IPv6.
void os_get_ip(char* ip);
// Twelve lowercase hex digits (13 bytes with the NUL): the first hardware
// address that is not all zero among up to 8 usable interfaces, or the last
// one's zeros; `buf` is left as it was when there is no usable interface.
void os_get_device_identifier(char* buf);
