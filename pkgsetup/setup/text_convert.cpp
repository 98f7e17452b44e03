#include "text_convert.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Number of continuation bytes that follow a lead byte, or -1 for a byte that
// cannot start a sequence (a continuation byte, 0xFE, 0xFF).
static int continuation_count(unsigned char lead) {
  if (lead < 0x80) return 0;
  if (lead < 0xC0) return -1;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  if (lead < 0xFE) return 5;
  return -1;
}

int utf8_to_utf16(const char *in, char16_t *out, int capacity) {
  if (!out || capacity < 1) return 0;
  int written = 0;
  const unsigned char *p = (const unsigned char *)in;
  while (p && *p) {
    unsigned char lead = *p++;
    int count = continuation_count(lead);
    if (count < 0) continue;
    // Free bits of the lead byte: 7 for ASCII, then 5, 4, 3, 2, 1.
    uint32_t value = count ? (lead & (0x7Fu >> (count + 1))) : lead;
    int i = 0;
    // The NUL that ends the input is not a continuation byte, so a sequence
    // cut off by the end stops here too.
    for (; i < count && (*p & 0xC0) == 0x80; i++) value = (value << 6) | (*p++ & 0x3F);
    if (i < count) continue;
    char16_t unit = (char16_t)(value & 0xFFFF);
    if (!unit) continue;
    if (written >= capacity - 1) break;
    out[written++] = unit;
  }
  out[written] = 0;
  return written;
}

int utf16_to_utf8(const char16_t *in, char *out, int capacity) {
  if (!out || capacity < 1) return 0;
  int written = 0;
  for (const char16_t *p = in; p && *p; p++) {
    unsigned unit = *p;
    int size = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    if (size > capacity - 1 - written) break;
    if (size == 1) {
      out[written++] = (char)unit;
    } else if (size == 2) {
      out[written++] = (char)(0xC0 | (unit >> 6));
      out[written++] = (char)(0x80 | (unit & 0x3F));
    } else {
      out[written++] = (char)(0xE0 | (unit >> 12));
      out[written++] = (char)(0x80 | ((unit >> 6) & 0x3F));
      out[written++] = (char)(0x80 | (unit & 0x3F));
    }
  }
  out[written] = 0;
  return written;
}

int utf8_to_oem(const char *in, char *out, int capacity) {
  if (!out || capacity < 1) return 0;
  out[0] = 0;
  if (!in || !*in) return 0;
  // UTF-8 never needs more UTF-16 units than bytes.
  size_t units = strlen(in) + 8;
  char16_t *wide = (char16_t *)malloc(units * sizeof(char16_t));
  if (!wide) return 0;
  int written = 0;
  if (units <= (size_t)INT32_MAX) {
    utf8_to_utf16(in, wide, (int)units);
    written = utf16_to_oem(wide, out, capacity);
  }
  free(wide);
  return written;
}
