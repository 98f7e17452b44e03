// The agent: alert listener and shutdown action.
#include "main.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "app_main.h"
#include "fmessage_socket.h"
#include "fmessage_timer.h"
#include "gdf.h"
#include "inet_socket.h"
#include "parse.h"
#include "profile.h"
#include "settings.h"

extern char** environ;

static const char* config_inf = "config.inf";

static char ups_uid[UID_MAX];  // configured device identifier; empty: never triggers
static int powerwatch_delay;   // seconds before the halt, 1 .. POWERWATCH_DELAY_MAX
static void* ups;              // the agent's message target
static int udp = -1;           // the alert socket, -1 while none is bound
static int powerwatch;         // shutdown latch: 1 once triggered; cleared only when the action could not start
static int esxi;               // ESXi flag of the last alert that got that far
static AgentSettings settings; // config.inf as read at start, allow-list included
static int bind_failures;      // failed bind attempts since the last success
static long long halt_due;     // monotonic ms the pending halt is due at; 0: none pending

static const char ALERT_PREFIX[] = "zentravo.device.alert ";
static const int ALERT_PREFIX_LEN = 22;
static const int ALERT_PORT = 9601;
static const int DATAGRAM_MAX = 2048;
static const int FIELD_MAX = 120;  // uid and alert contents of this length count as absent
static const int ESXI_MAX = 16;    // the esxi content's area
static const UINT SETUP_RETRY_MS = 3000;

// Writes one line "powerwatch: ..." to standard error (the journal under
// systemd) in a single write, so lines of the two processes never mix.
static void report(const char* fmt, ...) {
  char line[1536];
  int n = snprintf(line, sizeof(line), "powerwatch: ");
  va_list ap;
  va_start(ap, fmt);
  int m = vsnprintf(line + n, sizeof(line) - (size_t)n - 1, fmt, ap);
  va_end(ap);
  n += m < 0 ? 0 : (m < (int)sizeof(line) - n - 1 ? m : (int)sizeof(line) - n - 2);
  line[n++] = '\n';
  if (write(2, line, (size_t)n) < 0) { /* nowhere left to say it */ }
}

// Milliseconds of CLOCK_MONOTONIC: one clock for the whole machine, so a
// deadline taken by one worker means the same to the next.
static long long monotonic_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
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

// Starts `path` (no search path) with `argv`. Returns 0 once it runs, or
// the error that kept it from starting: an exec failure is reported here
// too, and then nothing ran.
static int spawn_command(const char* path, char* const argv[], pid_t* pid) {
  posix_spawnattr_t attr;
  command_attr_init(&attr);
  int err = posix_spawn(pid, path, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  return err;
}

// Waits for a started command; returns its wait status, or -1 when it
// could not be collected.
static int wait_command(pid_t pid) {
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return r == pid ? status : -1;
}

// How a command ended, for the report: "ended with status 0".
static const char* outcome(int status, char* out, int n) {
  if (status < 0) {
    snprintf(out, (size_t)n, "ended (status unknown)");
  } else if (WIFEXITED(status)) {
    snprintf(out, (size_t)n, "ended with status %d", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    snprintf(out, (size_t)n, "was ended by signal %d", WTERMSIG(status));
  } else {
    snprintf(out, (size_t)n, "ended");
  }
  return out;
}

// Starts "./shutdown.sh" as `/bin/sh -c ./shutdown.sh` would, but without
// that shell in front: for latency, the script starts one shell start-up
// sooner after the alert (several milliseconds, most of the agent's
// alert-to-script time). The script is exec'd directly, its own "#!" line
// naming its interpreter; a script without one fails that exec with ENOEXEC
// and then runs under /bin/sh, as the shell itself would run it. Any other
// failure (no such file, no execute permission) runs nothing. Returns 0 once
// it runs, or the error that kept it from starting.
static int start_script(pid_t* pid) {
  char script[] = "./shutdown.sh", sh[] = "/bin/sh";
  char* direct[] = {script, nullptr};
  int err = spawn_command(script, direct, pid);
  if (err != ENOEXEC) return err;
  char* through_sh[] = {sh, script, nullptr};
  return spawn_command(sh, through_sh, pid);
}

// Sets the latch and the halt timer for the halt due at `due` (monotonic
// ms), and hands the deadline to the supervisor's later workers: a worker
// that dies before then leaves the halt to its successor, at the same time.
static void halt_at(long long due) {
  powerwatch = 1;
  halt_due = due;
  app_handover_set(due);
  long long left = due - monotonic_ms();
  if (left < 1) left = 1;  // already due: at the first timer tick
  fmessage_timer(ups, UPS_TIMER_SHUTDOWN, (UINT)left, 0);
}

// Runs "shutdown -h now" through the system shell and waits for it.
static void halt_now() {
  char sh[] = "/bin/sh", dash_c[] = "-c", command[] = "shutdown -h now";
  char* argv[] = {sh, dash_c, command, nullptr};
  report("running \"%s\"", command);
  pid_t pid;
  int err = spawn_command(sh, argv, &pid);
  // Once the command runs, no later worker may run it again; a worker killed
  // before this point leaves the halt to the next one.
  app_handover_set(0);
  if (err != 0) {
    // Nothing ran: the host is not halting, so the next matching alert
    // must be able to try again.
    powerwatch = 0;
    report("\"%s\" could not be started (%s): the host is NOT halting; the next matching alert tries again", command,
           strerror(err));
    return;
  }
  char how[64];
  report("\"%s\" %s", command, outcome(wait_command(pid), how, sizeof(how)));
}

// The lines every worker writes at start: its effective settings, then what
// keeps it from working, if anything does.
static void report_start(long long pending) {
  char dir[PATH_MAX];
  if (!getcwd(dir, sizeof(dir))) strcpy(dir, "(unknown directory)");
  char text[1024];
  settings_describe(&settings, text, sizeof(text));
  if (pending) {
    long long left = pending - monotonic_ms();
    report("started in %s: %s; halt pending from the previous worker, due in %lld ms", dir, text,
           left > 0 ? left : 0);
  } else {
    report("started in %s: %s", dir, text);
  }
  if (settings.problems[0]) {
    report("problem: %s%s", settings.problems,
           settings.deaf ? "; no alert can make this agent halt the host" : "");
  }
}

void main_start(int, char**, char**) {
  ups = fmessage_create(ups_handle, 0, nullptr);
  fmessage_timer(ups, UPS_TIMER_SETUP, SETUP_RETRY_MS, 0);

  settings_read(config_inf, &settings);
  strcpy(ups_uid, settings.uid);
  powerwatch_delay = settings.delay;

  powerwatch = 0;
  esxi = 0;
  udp = -1;
  bind_failures = 0;
  halt_due = 0;
  // A halt that an earlier worker made pending still happens, at its time.
  long long pending = app_handover_get();
  report_start(pending);
  if (pending) halt_at(pending);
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
      // A short period can elapse several times within one tick and queue
      // as many messages; cancelling the timer does not take them back.
      if (!halt_due) break;
      halt_due = 0;
      halt_now();
      break;
    case UPS_SOCKET_UDP:
      udp_read();
      break;
    default:
      break;
  }
}

int alert_socket_open(int* err) {
  sockaddr_mx sa;
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = os_sa_family;
  sa.sin_port = htons(ALERT_PORT);
  // Close-on-exec: the shell commands the agent runs must not keep the port.
  int s = socket(os_sa_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  *err = errno;
  if (s >= 0 && bind(s, (struct sockaddr*)&sa, sockaddr_mx_size) != 0) {
    *err = errno;
    close(s);
    s = ALERT_SOCKET_NOT_BOUND;
  }
  return s;
}

void udp_setup() {
  int err = 0;
  udp = alert_socket_open(&err);
  if (udp < 0) {
    udp = -1;
    // Said once, not every 3 s: whoever holds the port gets the alerts.
    if (bind_failures++ == 0) {
      report("cannot listen on UDP port %d (%s)%s; retrying every %u s", ALERT_PORT, strerror(err),
             err == EADDRINUSE ? ": another process holds it and gets the alerts" : "", SETUP_RETRY_MS / 1000);
    }
    return;
  }
  if (bind_failures) report("listening on UDP port %d after %d failed attempts", ALERT_PORT, bind_failures);
  bind_failures = 0;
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
  const struct sockaddr_in* sender = (const struct sockaddr_in*)&from;
  if (!settings_allows(&settings, sender)) return;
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
    // Reported once it runs: nothing stands between the alert and the script.
    pid_t pid;
    int err = start_script(&pid);
    char who[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &sender->sin_addr, who, sizeof(who));
    if (err != 0) {
      // Nothing ran, so nothing is under way: the next alert tries again.
      powerwatch = 0;
      report("alert code %d with esxi:1 for this host from %s: ./shutdown.sh could not be started (%s): "
             "nothing was done; the next matching alert tries again",
             code, who, strerror(err));
      return;
    }
    report("alert code %d with esxi:1 for this host from %s: ./shutdown.sh started", code, who);
    char how[64];
    report("./shutdown.sh %s", outcome(wait_command(pid), how, sizeof(how)));
  } else {
    char who[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &sender->sin_addr, who, sizeof(who));
    report("alert code %d for this host from %s: halting in %d s", code, who, powerwatch_delay);
    halt_at(monotonic_ms() + (long long)powerwatch_delay * 1000);
  }
}
