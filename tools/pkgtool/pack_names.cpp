#include "pack_names.h"

#include <cctype>
#include <cwctype>

#include "package_tree.h"

// Decodes one UTF-8 sequence at text[*at]; returns the code point, or -1
// when the bytes are not well-formed UTF-8 (overlong forms, surrogates and
// values past U+10FFFF included).
static long next_code_point(const std::string& text, size_t* at) {
  const unsigned char lead = static_cast<unsigned char>(text[*at]);
  if (lead < 0x80) {
    *at += 1;
    return lead;
  }
  // Continuation bytes after the lead, its value bits, the least value that
  // needs this many bytes (smaller is an overlong form).
  int extra = 0;
  long value = 0;
  long minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return -1;
  }
  if (*at + extra >= text.size()) return -1;
  for (int i = 1; i <= extra; i++) {
    const unsigned char c = static_cast<unsigned char>(text[*at + i]);
    if ((c & 0xC0) != 0x80) return -1;
    value = value << 6 | (c & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  *at += static_cast<size_t>(extra) + 1;
  return value;
}

bool pack_is_utf8(const std::string& text, bool* beyond_bmp) {
  if (beyond_bmp) *beyond_bmp = false;
  for (size_t at = 0; at < text.size();) {
    const long c = next_code_point(text, &at);
    if (c < 0) return false;
    if (c > 0xFFFF && beyond_bmp) *beyond_bmp = true;
  }
  return true;
}

// The name as Windows compares names in one folder: case folded code point
// by code point (invalid UTF-8 is refused before this matters).
std::wstring pack_folded_name(const std::string& name) {
  std::wstring out;
  for (size_t at = 0; at < name.size();) {
    const long c = next_code_point(name, &at);
    if (c < 0) break;
    out.push_back(static_cast<wchar_t>(towlower(static_cast<wint_t>(c))));
  }
  return out;
}

static bool is_device_name(const std::string& name) {
  // The part before the first dot, trailing spaces ignored, as Windows does.
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

const char* pack_name_problem(const std::string& name) {
  if (!tree_name_is_safe(name.c_str(), name.size()))
    return "the name is over 510 bytes, only dots and spaces, or holds \\, : or a control character";
  bool beyond_bmp = false;
  if (!pack_is_utf8(name, &beyond_bmp)) return "the name is not valid UTF-8";
  if (beyond_bmp)
    return "the name holds a character beyond U+FFFF, which the setup program cannot convert";
  if (name.find_first_of("?*<>|\"") != std::string::npos)
    return "Windows file names cannot hold ? * < > | or \"";
  if (name.back() == '.' || name.back() == ' ')
    return "Windows drops a trailing dot or space from a file name";
  if (is_device_name(name))
    return "CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (with or without an extension) are device "
           "names on Windows";
  return nullptr;
}
