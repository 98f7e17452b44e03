#include "nstring.h"

#include <string.h>

static bool is_terminator(char c) { return c == 0 || c == '\r' || c == '\n'; }
static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Digit value of a hexadecimal character; any other byte counts at its own
// (unsigned) value, which is harmless because callers keep only 8 bits.
static unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return (unsigned)(c - '0');
  if (c >= 'a' && c <= 'f') return (unsigned)(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return (unsigned)(c - 'A' + 10);
  return (unsigned char)c;
}

static int byte_diff(char a, char b) { return (signed char)a - (signed char)b; }

int nocase_strcmp(const char* a, const char* b) {
  for (int i = 0;; i++) {
    char x = a[i], y = b[i];
    if (x == 0 && y == 0) return 0;
    if (x == y) continue;
    if (x >= 'a' && x <= 'z' && x - 32 == y) continue;
    if (x >= 'A' && x <= 'Z' && x + 32 == y) continue;
    return 1;
  }
}

int nstrlen(const char* nstr) {
  int n = 0;
  while (!is_terminator(nstr[n])) n++;
  return n;
}

int nstrcmp(const char* mstr, const char* nstr) {
  for (int i = 0;; i++) {
    char m = mstr[i], n = nstr[i];
    if (is_terminator(m) && is_terminator(n)) return 0;
    if (m != n) return byte_diff(m, n);
  }
}

static int bounded_copy(char* buf, const char* src, int max, bool line) {
  if (max <= 0) return 0; // no room even for the NUL
  for (int i = 0; i < max - 1; i++) {
    if (src[i] == 0 || (line && is_terminator(src[i]))) {
      buf[i] = 0;
      return i;
    }
    buf[i] = src[i];
  }
  buf[max - 1] = 0;
  return max;
}

int nstrcpy(char* buf, const char* nstr, int max) { return bounded_copy(buf, nstr, max, true); }

int cstrcpy(char* buf, const char* cstr, int max) { return bounded_copy(buf, cstr, max, false); }

int maskcmp(const char* a, const char* mask, int asize) {
  for (int i = 0; mask[i]; i++) {
    if (asize != 0 && i == asize) return -1;
    if (is_terminator(a[i])) return -1;
    if (a[i] != mask[i] && mask[i] != '*') return byte_diff(a[i], mask[i]);
  }
  return 0;
}

char* trim_string_buf(char* buf, char* out) {
  while (is_blank(*buf)) buf++;
  if (!*buf) {
    out[0] = 0;
    return out;
  }
  size_t len = strlen(buf);
  while (len > 0 && is_blank(buf[len - 1])) len--;
  buf[len] = 0;
  if (buf != out) memmove(out, buf, len + 1);
  return out;
}

void hex2bin(char* bin, const char* hex, int hsize) {
  for (int i = 0; i < hsize; i += 2) {
    unsigned low = i + 1 < hsize ? hex_value(hex[i + 1]) : 0;
    bin[i / 2] = (char)((hex_value(hex[i]) * 16 + low) & 0xff);
  }
}

static void to_hex(char* hex, const char* bin, int bsize, const char* digits) {
  for (int i = 0; i < bsize; i++) {
    unsigned char b = (unsigned char)bin[i];
    hex[2 * i] = digits[b >> 4];
    hex[2 * i + 1] = digits[b & 15];
  }
}

void bin2hex(char* hex, const char* bin, int bsize) { to_hex(hex, bin, bsize, "0123456789abcdef"); }

void bin2HEX(char* hex, const char* bin, int bsize) { to_hex(hex, bin, bsize, "0123456789ABCDEF"); }

int decode_hex_string(char* buf) {
  int bn = (int)strlen(buf);
  int n = 0;
  for (int i = 0; i < bn;) {
    if (buf[i] == '\\' && (buf[i + 1] == 'x' || buf[i + 1] == 'X')) {
      if (i + 4 > bn) break; // an incomplete escape ends the text
      buf[n++] = (char)((hex_value(buf[i + 2]) * 16 + hex_value(buf[i + 3])) & 0xff);
      i += 4;
    } else {
      buf[n++] = buf[i++];
    }
  }
  buf[n] = 0;
  return n;
}
