// pw-alert: sends one alert datagram to a powerwatch agent.
//
//   pw-alert [--host H] [--port 9601] [--from ADDR] --uid ID --code N [--esxi 0|1]
//   pw-alert [--host H] [--port 9601] [--from ADDR] --raw TEXT
//
// The first form builds the datagram the UPS monitor sends; the uid is
// escaped the way the record format wants, so a uid holding ';' or '}'
// cannot end the field early. --raw sends TEXT as it stands (for drills of
// malformed input). --code and --esxi take decimal numbers only, so a typo
// cannot become an alert the agent reads differently. --from binds the
// sending socket to a local address first (for trying out an agent's sender
// allow-list). The agent listens on IPv4 only: an IPv6 address, or a name
// with no IPv4 address, is refused as such. The tool prints what it sent
// and exits 0, or prints why not and exits 1 (send failure, host that
// cannot be used) or 2 (usage).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kPrefix[] = "zentravo.device.alert ";
const int kMaxDatagram = 2048;  // what the agent reads of one datagram

struct Options {
  const char* host = "127.0.0.1";
  const char* from = nullptr;
  int port = 9601;
  const char* uid = nullptr;
  const char* code = nullptr;
  const char* esxi = nullptr;
  const char* raw = nullptr;
};

#ifndef PW_ALERT_VERSION
#define PW_ALERT_VERSION "unknown"
#endif

void usage(FILE* out) {
  fprintf(out,
          "usage: pw-alert [--host H] [--port 9601] [--from ADDR] --uid ID --code N [--esxi 0|1]\n"
          "       pw-alert [--host H] [--port 9601] [--from ADDR] --raw TEXT\n"
          "       pw-alert --help | --version\n"
          "Sends one alert datagram over UDP and prints what it sent.\n"
          "  --host H     agent's IPv4 address or name (default 127.0.0.1)\n"
          "  --port P     agent's UDP port (default 9601)\n"
          "  --from ADDR  local IPv4 address to send from (default: any)\n"
          "  --uid ID     device identifier the agent is configured with\n"
          "  --code N     alert code, a number (4 and 68 make an agent halt its host)\n"
          "  --esxi N     a number; 1 makes the agent run ./shutdown.sh at once instead\n"
          "  --raw TEXT   send TEXT as it stands instead of a built alert\n"
          "A drill against a running agent is a real fire drill: code 4 or 68 with\n"
          "its uid halts that host. The sample shutdown.sh powers an ESXi host off at\n"
          "once unless the agent runs with DRY_RUN=1 in its environment, in which case\n"
          "it only prints what it would do. To test without halting, stop the agent\n"
          "service first, or run a test agent in its own network namespace with a\n"
          "stand-in shutdown first on PATH (see scripts/demo-agent.sh).\n");
}

// Parses a whole decimal number in [lo, hi]; 1 on success.
int parse_number(const char* text, long lo, long hi, long* out) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (*end != 0 || v < lo || v > hi) return 0;
  *out = v;
  return 1;
}

// True for an optional '-' followed by one or more decimal digits, nothing else.
int is_decimal(const char* text) {
  if (*text == '-') ++text;
  if (!*text) return 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return 0;
  }
  return 1;
}

// Appends `text` to `out` with a backslash before every byte that would end
// or open a record element. Returns 0 when the result would not fit.
int append_escaped(char* out, int* len, int cap, const char* text) {
  static const char kSpecial[] = " \t\r\n{}[]:,;\\";
  for (const char* p = text; *p; ++p) {
    int need = (strchr(kSpecial, *p) ? 2 : 1);
    if (*len + need >= cap) return 0;
    if (need == 2) out[(*len)++] = '\\';
    out[(*len)++] = *p;
  }
  out[*len] = 0;
  return 1;
}

int append_plain(char* out, int* len, int cap, const char* text) {
  int n = (int)strlen(text);
  if (*len + n >= cap) return 0;
  memcpy(out + *len, text, n + 1);
  *len += n;
  return 1;
}

// Builds the datagram from the options; returns its length or -1.
int build_alert(const Options& o, char* out, int cap) {
  int len = 0;
  out[0] = 0;
  if (o.raw) return append_plain(out, &len, cap, o.raw) ? len : -1;
  int ok = append_plain(out, &len, cap, kPrefix) && append_plain(out, &len, cap, "{uid:") &&
           append_escaped(out, &len, cap, o.uid) && append_plain(out, &len, cap, ";alert:") &&
           append_escaped(out, &len, cap, o.code);
  if (ok && o.esxi) {
    ok = append_plain(out, &len, cap, ";esxi:") && append_escaped(out, &len, cap, o.esxi);
  }
  ok = ok && append_plain(out, &len, cap, ";}");
  return ok ? len : -1;
}

// Finds the IPv4 address of `host`; on failure says why on standard error.
int resolve_ipv4(const char* host, int port, sockaddr_in* sa) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  int err = getaddrinfo(host, nullptr, &hints, &res);
  if (err == 0 && res) {
    memcpy(sa, res->ai_addr, sizeof(*sa));
    sa->sin_port = htons((unsigned short)port);
    freeaddrinfo(res);
    return 1;
  }
  // Known by another family only: say so, rather than "cannot resolve".
  hints.ai_family = AF_UNSPEC;
  addrinfo* any = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &any) == 0 && any) {
    freeaddrinfo(any);
    fprintf(stderr, "pw-alert: host '%s' has no IPv4 address; the agent listens on IPv4 only\n", host);
    return 0;
  }
  fprintf(stderr, "pw-alert: cannot resolve host '%s': %s\n", host, gai_strerror(err));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
      usage(stdout);
      return 0;
    }
    if (!strcmp(a, "--version")) {
      printf("pw-alert %s\n", PW_ALERT_VERSION);
      return 0;
    }
    if (i + 1 >= argc) {
      fprintf(stderr, "pw-alert: %s needs a value\n", a);
      usage(stderr);
      return 2;
    }
    const char* v = argv[++i];
    long n = 0;
    if (!strcmp(a, "--host")) o.host = v;
    else if (!strcmp(a, "--from")) o.from = v;
    else if (!strcmp(a, "--uid")) o.uid = v;
    else if (!strcmp(a, "--code") || !strcmp(a, "--esxi")) {
      // Digits only (a leading '-' allowed): the agent reads leading digits,
      // so "4x" or " 68" would still trigger while looking like a typo.
      if (!is_decimal(v) || !parse_number(v, INT32_MIN, INT32_MAX, &n)) {
        fprintf(stderr, "pw-alert: %s takes a number, not '%s' (use --raw to send any text)\n", a, v);
        return 2;
      }
      (!strcmp(a, "--code") ? o.code : o.esxi) = v;
    }
    else if (!strcmp(a, "--raw")) o.raw = v;
    else if (!strcmp(a, "--port")) {
      if (!parse_number(v, 1, 65535, &n)) {
        fprintf(stderr, "pw-alert: bad port '%s'\n", v);
        return 2;
      }
      o.port = (int)n;
    } else {
      fprintf(stderr, "pw-alert: unknown option %s\n", a);
      usage(stderr);
      return 2;
    }
  }
  if (!o.raw && (!o.uid || !o.code)) {
    fprintf(stderr, "pw-alert: --uid and --code are needed (or --raw)\n");
    usage(stderr);
    return 2;
  }
  if (o.raw && (o.uid || o.code || o.esxi)) {
    fprintf(stderr, "pw-alert: --raw goes without --uid, --code and --esxi\n");
    return 2;
  }

  static char text[kMaxDatagram + 1];
  int len = build_alert(o, text, sizeof(text));
  if (len < 0) {
    fprintf(stderr, "pw-alert: the alert would be longer than %d bytes\n", kMaxDatagram);
    return 2;
  }

  sockaddr_in to{};
  in6_addr v6;
  if (inet_pton(AF_INET6, o.host, &v6) == 1) {
    fprintf(stderr, "pw-alert: '%s' is an IPv6 address; the agent listens on IPv4 only\n", o.host);
    return 2;
  }
  if (!resolve_ipv4(o.host, o.port, &to)) return 1;
  int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s < 0) {
    perror("pw-alert: socket");
    return 1;
  }
  if (o.from) {
    sockaddr_in me{};
    me.sin_family = AF_INET;
    if (inet_pton(AF_INET, o.from, &me.sin_addr) != 1) {
      fprintf(stderr, "pw-alert: bad --from address '%s'\n", o.from);
      close(s);
      return 2;
    }
    if (bind(s, (sockaddr*)&me, sizeof(me)) != 0) {
      perror("pw-alert: bind --from");
      close(s);
      return 1;
    }
  }
  ssize_t sent = sendto(s, text, (size_t)len, 0, (sockaddr*)&to, sizeof(to));
  close(s);
  if (sent != len) {
    perror("pw-alert: sendto");
    return 1;
  }
  char where[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &to.sin_addr, where, sizeof(where));
  printf("sent to %s:%d: %s\n", where, o.port, text);
  return 0;
}
