// The agent: alert listener and shutdown action.
#include "main.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fmessage_socket.h"
#include "fmessage_timer.h"
#include "gdf.h"
#include "inet_socket.h"
#include "parse.h"
#include "profile.h"

extern char** environ;

static const char* config_inf = "config.inf";

static char ups_uid[128];     // configured device identifier; empty: never triggers
static int powerwatch_delay;  // seconds before the halt, 1 .. POWERWATCH_DELAY_MAX
static void* ups;             // the agent's message target
static int udp = -1;          // the alert socket, -1 while none is bound
static int powerwatch;        // shutdown latch: 1 once triggered, never cleared
static int esxi;              // ESXi flag of the last alert that got that far

static const char ALERT_PREFIX[] = "zentravo.device.alert ";
static const int ALERT_PREFIX_LEN = 22;
static const int ALERT_PORT = 9601;
static const int DATAGRAM_MAX = 2048;
static const int FIELD_MAX = 120;  // uid and alert contents of this length count as absent
static const int ESXI_MAX = 16;    // the esxi content's area
static const UINT SETUP_RETRY_MS = 3000;
// The halt timer counts milliseconds in a signed 32-bit clock, so the delay
// must stay well below 2^31 ms (about 24.8 days); 2,000,000 s is 23 days.
static const int POWERWATCH_DELAY_MAX = 2000000;

// Sender allow-list: `allow_count` ranges; `allow_set` is 0 when config.inf
// has no "allow" value (every sender is accepted then).
struct AllowRange {
  uint32_t net;   // host byte order, already masked
  uint32_t mask;  // host byte order
};
static const int ALLOW_MAX = 64;
static AllowRange allow_list[ALLOW_MAX];
static int allow_count;
static int allow_set;

// The delay in seconds from the "time" text, within 1 .. POWERWATCH_DELAY_MAX.
// Runs of digits too long for an int are clamped here before parse_int_len
// sees them, since its accumulation wraps.
static int delay_from_text(const char* text) {
  const char* digits = text;
  if (*digits == '-' || *digits == '+') ++digits;
  while (*digits == '0') ++digits;  // leading zeros add no magnitude
  int n = 0;
  while (digits[n] >= '0' && digits[n] <= '9') ++n;
  if (n > 9) return text[0] == '-' ? 1 : POWERWATCH_DELAY_MAX;
  int v = parse_int_len(text, 0);
  if (v < 1) return 1;
  if (v > POWERWATCH_DELAY_MAX) return POWERWATCH_DELAY_MAX;
  return v;
}

// Parses "a.b.c.d" strictly (four decimal parts 0..255) into host order.
static int parse_ipv4(const char* s, int n, uint32_t* out) {
  char text[16];
  if (n <= 0 || n >= (int)sizeof(text)) return 0;
  memcpy(text, s, n);
  text[n] = 0;
  struct in_addr a;
  if (inet_pton(AF_INET, text, &a) != 1) return 0;
  *out = ntohl(a.s_addr);
  return 1;
}

// Parses one allow entry, "a.b.c.d" or "a.b.c.d/len", ignoring blanks around it.
static int parse_allow_entry(const char* s, int n, AllowRange* r) {
  while (n > 0 && (*s == ' ' || *s == '\t')) ++s, --n;
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t')) --n;
  if (n <= 0) return 0;
  const char* slash = (const char*)memchr(s, '/', n);
  int prefix = 32;
  int addr_len = n;
  if (slash) {
    addr_len = (int)(slash - s);
    const char* p = slash + 1;
    int digits = n - addr_len - 1;
    if (digits < 1 || digits > 2) return 0;
    prefix = 0;
    for (int i = 0; i < digits; ++i) {
      if (p[i] < '0' || p[i] > '9') return 0;
      prefix = prefix * 10 + (p[i] - '0');
    }
    if (prefix > 32) return 0;
  }
  uint32_t addr;
  if (!parse_ipv4(s, addr_len, &addr)) return 0;
  r->mask = prefix == 0 ? 0 : (uint32_t)(0xFFFFFFFFu << (32 - prefix));
  r->net = addr & r->mask;
  return 1;
}

// Fills the allow-list from the "allow" text. Entries that do not parse, and
// entries past ALLOW_MAX, are skipped: they admit nobody. A set list that ends
// up empty admits nobody.
static void parse_allow_list(const char* text) {
  allow_count = 0;
  allow_set = text[0] != 0;
  if (!allow_set) return;
  const char* p = text;
  for (;;) {
    const char* comma = strchr(p, ',');
    int n = comma ? (int)(comma - p) : (int)strlen(p);
    AllowRange r;
    if (allow_count < ALLOW_MAX && parse_allow_entry(p, n, &r)) allow_list[allow_count++] = r;
    if (!comma) break;
    p = comma + 1;
  }
}

// Reads "allow" of [ups]. The value area is as large as the whole section,
// so no list can be cut short and half-applied, whatever its length.
static void load_allow_list() {
  allow_count = 0;
  allow_set = 0;
  int size = get_profile_section_buf(config_inf, "[ups]", nullptr, 0, 0);
  if (size <= 0) return;
  char* body = (char*)malloc((size_t)size + 2);
  char* value = (char*)malloc((size_t)size + 2);
  if (body && value) {
    get_profile_section_buf(config_inf, "[ups]", body, size + 2, 1);
    get_property_max("allow", value, body, "=\n", size + 2);
    parse_allow_list(value);
  }
  free(body);
  free(value);
}

static int sender_allowed(const struct sockaddr_in* from) {
  if (!allow_set) return 1;
  if (from->sin_family != AF_INET) return 0;
  uint32_t a = ntohl(from->sin_addr.s_addr);
  for (int i = 0; i < allow_count; ++i) {
    if ((a & allow_list[i].mask) == allow_list[i].net) return 1;
  }
  return 0;
}

// A decimal field as an int; text outside the int range reads as 0, so no
// overlong number can wrap around onto a trigger code.
static int field_number(const char* text) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return 0;
  return (int)v;
}

// The attributes of every command the agent starts: the default actions
// for SIGCHLD and SIGPIPE and nothing blocked. Ignored dispositions and the
// loop's mask would otherwise be inherited across exec and confuse the
// command's own child handling.
static void command_attr_init(posix_spawnattr_t* attr) {
  posix_spawnattr_init(attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(attr, &defaults);
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Starts `path` (no search path) with `argv` and waits for it. Returns 0
// once it has run, or the error that kept it from starting: an exec failure
// is reported here too, and then nothing ran.
static int spawn_and_wait(const char* path, char* const argv[]) {
  posix_spawnattr_t attr;
  command_attr_init(&attr);
  pid_t pid;
  int err = posix_spawn(&pid, path, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return err;
  // With SIGCHLD ignored the kernel collects the child itself and waitpid
  // ends with ECHILD once it has gone; either way the wait is over.
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

// Runs `command` through /bin/sh -c and waits for it.
static void run_shell(const char* command) {
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, (char*)command, nullptr};
  spawn_and_wait(sh, argv);
}

// Runs "./shutdown.sh" and waits for it, as `/bin/sh -c ./shutdown.sh`
// would, but without that shell in front: for latency, the script starts
// one shell start-up sooner after the alert (several milliseconds, most of
// the agent's alert-to-script time). The script is exec'd directly, its own
// "#!" line naming its interpreter; a script without one fails that exec
// with ENOEXEC and then runs under /bin/sh, as the shell itself would run
// it. Any other failure (no such file, no execute permission) runs nothing,
// as with the shell.
static void run_script() {
  char script[] = "./shutdown.sh", sh[] = "/bin/sh";
  char* direct[] = {script, nullptr};
  if (spawn_and_wait(script, direct) != ENOEXEC) return;
  char* through_sh[] = {sh, script, nullptr};
  spawn_and_wait(sh, through_sh);
}

void main_start(int, char**, char**) {
  ups = fmessage_create(ups_handle, 0, nullptr);
  fmessage_timer(ups, UPS_TIMER_SETUP, SETUP_RETRY_MS, 0);

  // A value too long for its area reads as empty: an overlong uid can then
  // never match as a shorter one.
  char time_text[128];
  get_profile_value_max(config_inf, "[ups]", "uid", ups_uid, sizeof(ups_uid));
  get_profile_value_max(config_inf, "[ups]", "time", time_text, sizeof(time_text));
  powerwatch_delay = delay_from_text(time_text);
  load_allow_list();

  powerwatch = 0;
  esxi = 0;
  udp = -1;
  fmessage_post(ups, UPS_TIMER_SETUP, SETUP_RETRY_MS, 0);
}

void main_stop() {
  fmessage_destroy(ups);
  ups = nullptr;
}

void ups_handle(void*, UINT msgid, WPARAM, LPARAM) {
  switch (msgid) {
    case UPS_TIMER_SETUP:
      // Several retry periods elapsing at once can queue a second attempt
      // behind a successful one; a bound socket must not be opened again.
      if (udp == -1) udp_setup();
      if (udp != -1) fmessage_timer(ups, UPS_TIMER_SETUP, 0, 0);
      break;
    case UPS_TIMER_SHUTDOWN:
      fmessage_timer(ups, UPS_TIMER_SHUTDOWN, 0, 0);
      run_shell("shutdown -h now");
      break;
    case UPS_SOCKET_UDP:
      udp_read();
      break;
    default:
      break;
  }
}

void udp_setup() {
  sockaddr_mx sa;
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = os_sa_family;
  sa.sin_port = htons(ALERT_PORT);
  // Close-on-exec: the shell commands the agent runs must not keep the port.
  udp = socket(os_sa_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (udp < 0) {
    udp = -1;
    return;
  }
  if (bind(udp, (struct sockaddr*)&sa, sockaddr_mx_size) != 0) {
    close(udp);
    udp = -1;
    return;
  }
  fmessage_socket(ups, UPS_SOCKET_UDP, udp, FSOCKET_READ);
}

void udp_read() {
  static char buf[DATAGRAM_MAX + 1];
  sockaddr_mx from;
  socklen_t from_len = sizeof(from);
  memset(&from, 0, sizeof(from));
  if (udp < 0) return;
  ssize_t n = recvfrom(udp, buf, DATAGRAM_MAX, 0, (struct sockaddr*)&from, &from_len);
  if (n <= 0) return;
  buf[n] = 0;
  // Drain one datagram per loop step; equal to the poll's own message, so
  // the poll adds no duplicate while this one waits.
  fmessage_post(ups, UPS_SOCKET_UDP, udp, FSOCKET_READ);

  if (powerwatch) return;
  if (!sender_allowed((const struct sockaddr_in*)&from)) return;
  if (!ups_uid[0]) return;
  if (n < ALERT_PREFIX_LEN || memcmp(buf, ALERT_PREFIX, ALERT_PREFIX_LEN) != 0) return;
  char* record = (char*)memchr(buf + ALERT_PREFIX_LEN, '{', n - ALERT_PREFIX_LEN);
  if (!record) return;
  int record_len = (int)(buf + n - record);

  char uid[FIELD_MAX], alert[FIELD_MAX], esxi_str[ESXI_MAX];
  gdf_get_content_of_field(record, record_len, "uid", uid, FIELD_MAX);
  gdf_get_content_of_field(record, record_len, "alert", alert, FIELD_MAX);
  gdf_get_content_of_field(record, record_len, "esxi", esxi_str, ESXI_MAX);
  esxi = 0;
  if (esxi_str[0]) esxi = field_number(esxi_str);

  char* at = strchr(uid, '@');
  if (at) *at = 0;
  if (strcmp(uid, ups_uid) != 0) return;
  int code = field_number(alert);
  if (code != 4 && code != 68) return;

  powerwatch = 1;
  if (esxi == 1) {
    run_script();
  } else {
    fmessage_timer(ups, UPS_TIMER_SHUTDOWN, (UINT)powerwatch_delay * 1000u, 0);
  }
}
