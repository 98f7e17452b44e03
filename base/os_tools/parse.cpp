#include "parse.h"

#include <string.h>

// Number of characters a parser may look at: `pn` when positive, otherwise
// unbounded (the scan then ends at the first character that does not belong,
// and a NUL never belongs).
static bool in_range(int i, int pn) { return pn == 0 || i < pn; }

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accumulates in unsigned arithmetic so that overflow wraps instead of being
// undefined; the caller converts to its signed width.
static unsigned long long parse_decimal(const char* p, int pn, bool* negative) {
  *negative = false;
  unsigned long long value = 0;
  if (!p || pn < 0) return 0;
  for (int i = 0; in_range(i, pn); i++) {
    char c = p[i];
    if (i == 0 && (c == '-' || c == '+')) {
      *negative = c == '-';
      continue;
    }
    if (c < '0' || c > '9') break;
    value = value * 10 + (unsigned)(c - '0');
  }
  return *negative ? 0 - value : value;
}

int parse_int_len(const char* p, int pn) {
  bool negative;
  return (int)(unsigned int)parse_decimal(p, pn, &negative);
}

long long parse_long_long_len(const char* p, int pn) {
  bool negative;
  return (long long)parse_decimal(p, pn, &negative);
}

unsigned int parse_hex_len(const char* p, int pn) {
  unsigned int value = 0;
  if (!p || pn < 0) return 0;
  for (int i = 0; in_range(i, pn); i++) {
    int d = hex_digit(p[i]);
    if (d < 0) break;
    value = value * 16 + (unsigned)d;
  }
  return value;
}

float parse_float_len(const char* p, int pn) {
  if (!p || pn < 0) return 0;
  float whole = 0, fraction = 0, place = 1;
  bool dot = false, negative = false;
  for (int i = 0; in_range(i, pn); i++) {
    char c = p[i];
    if (i == 0 && (c == '-' || c == '+')) {
      negative = c == '-';
    } else if (c == '.') {
      if (dot) break;
      dot = true;
    } else if (c >= '0' && c <= '9') {
      if (dot) {
        place = place / 10;
        fraction = fraction + (float)(c - '0') * place;
      } else {
        whole = whole * 10 + (float)(c - '0');
      }
    } else {
      break;
    }
  }
  float result = whole + fraction;
  // Negation flips the sign bit, so "-0" gives negative zero.
  return negative ? -result : result;
}

int parse_kmg_len(const char* p, int pn) {
  if (!p || pn < 0) return 0;
  int shift = 0;
  for (int i = 0; in_range(i, pn) && p[i]; i++) {
    switch (p[i]) {
      case 'k': case 'K': shift += 10; break;
      case 'm': case 'M': shift += 20; break;
      case 'g': case 'G': shift += 30; break;
      default: break;
    }
  }
  return shift;
}

// Index just past the first match of `b` in `a`, with `head_only` accepting
// only starts at 0 or right after `h`; -1 when there is none.
static int find_at(const char* a, int an, const char* b, int bn, bool head_only, char h) {
  if (!a || !b || an < 0 || bn < 0) return -1;
  if (bn == 0) bn = (int)strlen(b);
  for (int start = 0; bn <= an - start; start++) {
    if (head_only && start > 0 && a[start - 1] != h) continue;
    if (memcmp(a + start, b, (size_t)bn) == 0) return start + bn;
  }
  return -1;
}

char* after_string(char* a, int an, const char* b, int bn) {
  int end = find_at(a, an, b, bn, false, 0);
  return end < 0 ? nullptr : a + end;
}

char* after_hstring(char* a, int an, char h, const char* b, int bn) {
  int end = find_at(a, an, b, bn, true, h);
  return end < 0 ? nullptr : a + end;
}

char* after_newline(char* a, int an) {
  int i = lookup_newline(a, an);
  return i < 0 ? nullptr : a + i + 1;
}

char* after_blankline(char* a, int an) {
  int i = lookup_blankline(a, an);
  return i < 0 ? nullptr : a + i + 1;
}

int lookup_space(const char* buf, int size) {
  if (!buf) return -1;
  for (int i = 0; i < size; i++) {
    char c = buf[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return i;
  }
  return -1;
}

int lookup_newline(const char* buf, int size) {
  if (!buf) return -1;
  for (int i = 0; i < size; i++)
    if (buf[i] == '\n') return i;
  return -1;
}

int lookup_blankline(const char* buf, int size) {
  if (!buf) return -1;
  int visible = 0; // characters on the current line other than CR
  for (int i = 0; i < size; i++) {
    char c = buf[i];
    if (c == '\r') continue;
    if (c != '\n') {
      visible++;
    } else if (visible == 0) {
      return i;
    } else {
      visible = 0;
    }
  }
  return -1;
}

char* after_space(char* a) {
  while (*a == ' ' || *a == '\t') a++;
  return a;
}

int http_headline_end(const char* h) {
  for (int i = 0; h[i]; i++) {
    // h[i + 1] is at worst the terminating NUL, which ends the line.
    if (h[i] == '\n' && h[i + 1] != ' ' && h[i + 1] != '\t') return i;
  }
  return -1;
}

int no_case_cmp(char a, char b) {
  if (a == b) return 0;
  if (a >= 'a' && a <= 'z' && a - 32 == b) return 0;
  if (a >= 'A' && a <= 'Z' && a + 32 == b) return 0;
  return (signed char)a - (signed char)b;
}

char* http_after_string(char* a, int an, const char* b) {
  if (!a || !b) return nullptr;
  for (int start = 0; start < an; start++) {
    int i = 0;
    for (; b[i]; i++) {
      // The pattern runs past the text: no later start can fit either.
      if (start + i >= an) return nullptr;
      if (no_case_cmp(a[start + i], b[i]) != 0) break;
    }
    if (!b[i]) return a + start + i;
  }
  return nullptr;
}

int replace_string(char* buf, int bn, int from, int from_len, const char* new_str, int new_str_len) {
  if (!new_str || new_str_len < 0) new_str_len = 0;
  int tail = bn - from - from_len;
  if (tail > 0 && new_str_len != from_len)
    memmove(buf + from + new_str_len, buf + from + from_len, (size_t)tail);
  if (new_str_len > 0) memcpy(buf + from, new_str, (size_t)new_str_len);
  return bn + new_str_len - from_len;
}
