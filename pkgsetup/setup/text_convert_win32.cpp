// The OEM code page on Windows: the system's own, through WideCharToMultiByte
// with no flags and no default character given, so the system picks its
// closest fit or its default character for what the page lacks.
#include "text_convert.h"

#include <windows.h>

#include <climits>
#include <cwchar>

static int oem_size(const wchar_t *in, int units) {
  return WideCharToMultiByte(CP_OEMCP, 0, in, units, nullptr, 0, nullptr, nullptr);
}

int utf16_to_oem(const char16_t *in, char *out, int capacity) {
  if (!out || capacity < 1) return 0;
  out[0] = 0;
  if (!in || !*in) return 0;
  const wchar_t *wide = reinterpret_cast<const wchar_t *>(in);
  size_t length = wcslen(wide);
  int units = length > INT_MAX ? INT_MAX : (int)length;
  // A result too long for the buffer is cut at a whole input character, so
  // no double-byte character or surrogate pair is ever split. The size only
  // grows with the prefix, so the longest prefix that fits is bisected.
  if (oem_size(wide, units) > capacity - 1) {
    int fits = 0, too_long = units;
    while (too_long - fits > 1) {
      int middle = fits + (too_long - fits) / 2;
      if (oem_size(wide, middle) <= capacity - 1)
        fits = middle;
      else
        too_long = middle;
    }
    units = fits;
    if (units > 0 && wide[units - 1] >= 0xD800 && wide[units - 1] <= 0xDBFF) units--;
  }
  if (units == 0) return 0;
  int written = WideCharToMultiByte(CP_OEMCP, 0, wide, units, out, capacity - 1, nullptr, nullptr);
  if (written < 0) written = 0;
  out[written] = 0;
  return written;
}
