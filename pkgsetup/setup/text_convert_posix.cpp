// The OEM code page off Windows: code page 437, the OEM page of US-English
// Windows. The table comes from the system's iconv once; converting through
// it keeps each character whole when a result is cut, and makes every
// character code page 437 lacks one "?", as Windows' default character does.
#include "text_convert.h"

#include <iconv.h>

#include <cstring>

namespace {

struct OemTable {
  char16_t unit[256];  // the UTF-16 unit of each OEM byte, 0 when unknown
};

OemTable load_table() {
  OemTable table;
  memset(&table, 0, sizeof table);
  iconv_t cd = iconv_open("UTF-16LE", "CP437");
  if (cd == (iconv_t)-1) {
    // Without the system's tables ASCII still converts; the rest becomes "?".
    for (int b = 1; b < 0x80; b++) table.unit[b] = (char16_t)b;
    return table;
  }
  for (int b = 1; b < 256; b++) {
    char in = (char)b;
    unsigned char out[4] = {0, 0, 0, 0};
    char *inp = &in, *outp = (char *)out;
    size_t in_left = 1, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &in_left, &outp, &out_left) != (size_t)-1 && out_left == 2)
      table.unit[b] = (char16_t)(out[0] | (out[1] << 8));
  }
  iconv_close(cd);
  return table;
}

char to_oem_byte(const OemTable &table, char16_t unit) {
  for (int b = 1; b < 256; b++)
    if (table.unit[b] == unit) return (char)b;
  return '?';
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

int utf16_to_oem(const char16_t *in, char *out, int capacity) {
  if (!out || capacity < 1) return 0;
  static const OemTable table = load_table();
  int written = 0;
  for (const char16_t *p = in; p && *p && written < capacity - 1; p++) {
    // A surrogate pair is one character outside the page: one "?".
    if (is_high_surrogate(p[0]) && is_low_surrogate(p[1])) {
      out[written++] = '?';
      p++;
      continue;
    }
    out[written++] = to_oem_byte(table, *p);
  }
  out[written] = 0;
  return written;
}
