// The agent's settings from config.inf, and what keeps them from working.
#include "settings.h"

#include <arpa/inet.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "parse.h"
#include "profile.h"

// Appends one problem to `s->problems`, "; "-separated; marks the agent deaf
// when the problem keeps it from ever acting. A text too long for the area
// is cut, never the area overrun.
static void add_problem(AgentSettings* s, int deaf, const char* fmt, ...) {
  if (deaf) s->deaf = 1;
  size_t used = strlen(s->problems);
  if (used + 3 >= sizeof(s->problems)) return;
  if (used > 0) {
    memcpy(s->problems + used, "; ", 3);
    used += 2;
  }
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(s->problems + used, sizeof(s->problems) - used, fmt, ap);
  va_end(ap);
}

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

// Drops blanks at both ends of the `*n` bytes at `*s`.
static void trim(const char** s, int* n) {
  while (*n > 0 && (**s == ' ' || **s == '\t')) ++*s, --*n;
  while (*n > 0 && ((*s)[*n - 1] == ' ' || (*s)[*n - 1] == '\t')) --*n;
}

// Parses one trimmed allow entry, "a.b.c.d" or "a.b.c.d/len".
static int parse_allow_entry(const char* s, int n, AllowRange* r) {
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

// Fills the allow-list from the non-empty "allow" text. Entries that do not
// parse, and entries past ALLOW_MAX, admit nobody; each is named as a
// problem. A list that ends up empty admits nobody at all.
static void parse_allow_list(AgentSettings* s, const char* text) {
  s->allow_set = 1;
  s->allow_count = 0;
  int dropped = 0;
  const char* p = text;
  for (;;) {
    const char* comma = strchr(p, ',');
    const char* entry = p;
    int n = comma ? (int)(comma - p) : (int)strlen(p);
    trim(&entry, &n);
    AllowRange r;
    if (!parse_allow_entry(entry, n, &r)) {
      add_problem(s, 0, "allow entry '%.*s' is not an IPv4 address or range and admits nobody", n > 64 ? 64 : n,
                  entry);
    } else if (s->allow_count < ALLOW_MAX) {
      s->allow[s->allow_count++] = r;
    } else {
      ++dropped;
    }
    if (!comma) break;
    p = comma + 1;
  }
  if (dropped) add_problem(s, 0, "allow has more than %d entries; the %d after them admit nobody", ALLOW_MAX, dropped);
  if (s->allow_count == 0) add_problem(s, 1, "allow admits no sender at all");
}

void settings_read(const char* fname, AgentSettings* s) {
  memset(s, 0, sizeof(*s));
  s->delay = 1;
  char* body = nullptr;
  int len = 0;
  s->file = get_profile_section_copy(fname, "[ups]", &body, &len, 1);
  if (s->file == PROFILE_NO_FILE) {
    add_problem(s, 1, "%s is missing or cannot be read", fname);
    return;
  }
  if (s->file == PROFILE_NO_SECTION) {
    add_problem(s, 1, "%s has no [ups] section", fname);
    return;
  }

  // Every value area is as large as the whole section, so no value can be
  // cut short; the uid's own 128-byte bound is applied afterwards, where a
  // value too long for it reads as empty and can then never match as a
  // shorter one.
  char* value = (char*)malloc((size_t)len + 1);
  if (!value) {
    free(body);
    s->allow_set = 1;  // whatever "allow" says, nobody is admitted
    add_problem(s, 1, "out of memory while reading %s", fname);
    return;
  }
  get_property_max("uid", value, body, "=\n", len + 1);
  if (!value[0]) {
    add_problem(s, 1, "uid is not set in [ups]");
  } else if (strlen(value) >= sizeof(s->uid)) {
    add_problem(s, 1, "uid is longer than %d characters", UID_MAX - 1);
  } else {
    strcpy(s->uid, value);
    if (strchr(s->uid, '@')) add_problem(s, 1, "uid contains '@', which no alert can match");
  }

  get_property_max("time", value, body, "=\n", len + 1);
  // As ever, a time text too long for a 128-byte area reads as empty.
  s->delay = delay_from_text(strlen(value) < 128 ? value : "");

  get_property_max("allow", value, body, "=\n", len + 1);
  if (value[0]) parse_allow_list(s, value);
  free(value);
  free(body);
}

int settings_allows(const AgentSettings* s, const struct sockaddr_in* from) {
  if (!s->allow_set) return 1;
  if (from->sin_family != AF_INET) return 0;
  uint32_t a = ntohl(from->sin_addr.s_addr);
  for (int i = 0; i < s->allow_count; ++i) {
    if ((a & s->allow[i].mask) == s->allow[i].net) return 1;
  }
  return 0;
}

const char* settings_describe(const AgentSettings* s, char* out, int n) {
  int used = snprintf(out, (size_t)n, "uid %s, time %d s, allow ", s->uid[0] ? "set" : "not set", s->delay);
  if (used >= n) return out;
  if (!s->allow_set) {
    snprintf(out + used, (size_t)(n - used), "any sender");
    return out;
  }
  if (s->allow_count == 0) {
    snprintf(out + used, (size_t)(n - used), "nobody");
    return out;
  }
  for (int i = 0; i < s->allow_count && used < n; ++i) {
    struct in_addr a;
    a.s_addr = htonl(s->allow[i].net);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof(text));
    int prefix = __builtin_popcount(s->allow[i].mask);
    if (prefix == 32) {
      used += snprintf(out + used, (size_t)(n - used), "%s%s", i ? ", " : "", text);
    } else {
      used += snprintf(out + used, (size_t)(n - used), "%s%s/%d", i ? ", " : "", text, prefix);
    }
  }
  return out;
}
