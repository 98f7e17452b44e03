// The agent's settings: section "[ups]" of config.inf, read in one pass,
// with every reason why they would keep the agent from ever acting.
//
//   uid=    device identifier alerts must carry (empty: never triggers)
//   time=   seconds before "shutdown -h now", kept within 1 .. 2,000,000
//   allow=  optional comma-separated IPv4 addresses and CIDR ranges; when
//           set, datagrams from any other sender are read and dropped
#ifndef POWERWATCH_SETTINGS_H
#define POWERWATCH_SETTINGS_H

#include <netinet/in.h>
#include <stdint.h>

// The halt timer counts milliseconds in a signed 32-bit clock, so the delay
// must stay well below 2^31 ms (about 24.8 days); 2,000,000 s is 23 days.
#define POWERWATCH_DELAY_MAX 2000000
#define ALLOW_MAX 64      // allow-list entries kept; later ones are dropped
#define UID_MAX 128       // the uid's area, NUL included
#define PROBLEMS_MAX 1024 // the problem text's area

// One allow-list entry.
struct AllowRange {
  uint32_t net;   // host byte order, already masked
  uint32_t mask;  // host byte order
};

struct AgentSettings {
  int file;                      // PROFILE_FOUND, PROFILE_NO_FILE or PROFILE_NO_SECTION (profile.h)
  char uid[UID_MAX];             // configured device identifier; empty: never triggers
  int delay;                     // seconds before the halt, 1 .. POWERWATCH_DELAY_MAX
  int allow_set;                 // 0: no "allow" value, every sender is accepted
  int allow_count;               // entries of `allow` in use
  AllowRange allow[ALLOW_MAX];
  int deaf;                      // 1 when no alert can ever make this agent act
  char problems[PROBLEMS_MAX];   // what is wrong, "; "-separated; empty when nothing is
};

// Reads `fname` (section "[ups]") into `s`, all values from one read of the
// file. Whatever cannot be read leaves the agent unable to act rather than
// open to more senders: a failure while reading "allow" admits nobody.
void settings_read(const char* fname, AgentSettings* s);
// 1 when a datagram from `from` may be judged under `s`.
int settings_allows(const AgentSettings* s, const struct sockaddr_in* from);
// The effective settings as one text ("uid set, time 60 s, allow any
// sender") in `out` of `n` bytes; returns `out`.
const char* settings_describe(const AgentSettings* s, char* out, int n);

#endif
