#include "gdf.h"

#include <string.h>

#include "nstring.h"
#include "parse.h"

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

static bool is_delimiter(char c) {
  return c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ';' || c == ',';
}

static bool is_control(char c) { return (unsigned char)c < 0x20 && !is_blank(c); }

int gdf_skip_blank(const char* buf, int bn) {
  int i = 0;
  while (i < bn && is_blank(buf[i])) i++;
  return i < 0 ? 0 : i;
}

int gdf_skip_string(const char* buf, int bn) {
  int i = 0;
  while (i < bn) {
    char c = buf[i];
    if (c == '\\') {
      i += 2; // the escaped byte is taken whatever it is
      continue;
    }
    if (is_blank(c) || is_delimiter(c)) return i;
    if (is_control(c)) return 0;
    i++;
  }
  return bn < 0 ? 0 : bn;
}

int gdf_skip_compose(const char* buf, int bn) {
  int depth = 0;
  for (int i = 0; i < bn; i++) {
    char c = buf[i];
    if (c == '\\') {
      i++;
    } else if (c == '{' || c == '[') {
      depth++;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return bn < 0 ? 0 : bn;
}

int gdf_get_value_length(const char* buf, int bn) {
  if (bn <= 0) return 0;
  if (buf[0] == '[' || buf[0] == '{') return gdf_skip_compose(buf, bn);
  return gdf_skip_string(buf, bn);
}

int gdf_skip_field(const char* buf, int bn) {
  int i = 0;
  while (i < bn) {
    char c = buf[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '[' || c == '{') {
      i += gdf_skip_compose(buf + i, bn - i);
    } else if (c == ';') {
      return i + 1;
    } else {
      i++;
    }
  }
  return bn < 0 ? 0 : bn;
}

// The grammar checks recurse once per bracket level; `depth` counts the open
// brackets so that a hostile text cannot exhaust the stack.
static int struct_length(const char* buf, int bn, int depth);
static int sequence_length(const char* buf, int bn, int depth);

static int element_length(const char* buf, int bn, int depth) {
  if (bn <= 0) return 0;
  if (buf[0] == '{') return struct_length(buf, bn, depth);
  if (buf[0] == '[') return sequence_length(buf, bn, depth);
  return gdf_skip_string(buf, bn);
}

static int field_length(const char* buf, int bn, int depth) {
  int p = gdf_skip_string(buf, bn);
  if (p == 0) return 0;
  p += gdf_skip_blank(buf + p, bn - p);
  if (p >= bn) return 0;
  if (buf[p] == ';') return p + 1;
  if (buf[p] != ':') return 0;
  p++;
  p += gdf_skip_blank(buf + p, bn - p);
  int value = element_length(buf + p, bn - p, depth);
  if (value == 0) return 0;
  p += value;
  p += gdf_skip_blank(buf + p, bn - p);
  if (p >= bn || buf[p] != ';') return 0;
  return p + 1;
}

static int struct_length(const char* buf, int bn, int depth) {
  if (bn <= 0 || buf[0] != '{' || ++depth > GDF_MAX_DEPTH) return 0;
  int p = 1;
  while (p < bn) {
    p += gdf_skip_blank(buf + p, bn - p);
    if (p >= bn) break;
    if (buf[p] == '}') return p + 1;
    int field = field_length(buf + p, bn - p, depth);
    if (field == 0) return 0;
    p += field;
  }
  return 0;
}

static int sequence_length(const char* buf, int bn, int depth) {
  if (bn <= 0 || buf[0] != '[' || ++depth > GDF_MAX_DEPTH) return 0;
  int p = 1;
  bool after_element = false; // two elements need a comma between them
  while (p < bn) {
    p += gdf_skip_blank(buf + p, bn - p);
    if (p >= bn) break;
    char c = buf[p];
    if (c == ']') return p + 1;
    if (c == ',') {
      after_element = false;
      p++;
      continue;
    }
    if (after_element) return 0;
    int element = element_length(buf + p, bn - p, depth);
    if (element == 0) return 0;
    p += element;
    after_element = true;
  }
  return 0;
}

int gdf_get_struct_length(const char* buf, int bn) { return struct_length(buf, bn, 0); }

int gdf_get_field_length(const char* buf, int bn) { return field_length(buf, bn, 0); }

int gdf_get_sequence_length(const char* buf, int bn) { return sequence_length(buf, bn, 0); }

int gdf_check_format(const char* buf, int bn) {
  if (!buf || bn <= 0 || buf[0] != '{') return 0;
  // The bracket scan is flat and caps the nesting, so the recursive grammar
  // check below never goes deeper than GDF_MAX_DEPTH.
  char stack[GDF_MAX_DEPTH + 1];
  int top = 0;
  for (int p = 0; p < bn; p++) {
    char c = buf[p];
    if (is_blank(c)) continue;
    if (c == '{' || c == '[') {
      stack[top++] = c;
      if (top > GDF_MAX_DEPTH) return 0;
    } else if (c == '\\') {
      p++;
    } else if (c == '}' || c == ']') {
      if (top == 0 || stack[top - 1] != (c == '}' ? '{' : '[')) return 0;
      if (--top == 0) return gdf_get_struct_length(buf, p + 1) ? p + 1 : 0;
    } else if (is_control(c)) {
      return 0;
    }
  }
  return 0;
}

// Shared walk of the field lookups: position of the name of the first
// top-level field named `field`, or 0.
static int find_field(const char* buf, int bn, const char* field) {
  if (!buf || !field) return 0;
  int flen = (int)strlen(field);
  int p = 1;
  while (p < bn) {
    p += gdf_skip_blank(buf + p, bn - p);
    if (p >= bn || buf[p] == '}') return 0;
    int name = gdf_skip_string(buf + p, bn - p);
    if (name == 0) return 0;
    if (name == flen && memcmp(buf + p, field, (size_t)flen) == 0) return p;
    // gdf_skip_field measures at least one byte when one is left.
    p += gdf_skip_field(buf + p, bn - p);
  }
  return 0;
}

int gdf_get_name_of_field(const char* buf, int bn, const char* field) { return find_field(buf, bn, field); }

int gdf_get_value_of_field(const char* buf, int bn, const char* field) {
  int p = find_field(buf, bn, field);
  if (p == 0) return 0;
  p += gdf_skip_string(buf + p, bn - p);
  p += gdf_skip_blank(buf + p, bn - p);
  if (p >= bn) return bn;
  if (buf[p] == ';') return p;
  p++; // the separator, ':' in a valid record, is not examined
  p += gdf_skip_blank(buf + p, bn - p);
  return p;
}

int gdf_get_value_of_sequence(const char* buf, int bn, int n) {
  if (!buf) return 0;
  int p = 1, index = 0;
  bool after_comma = false;
  while (p < bn) {
    p += gdf_skip_blank(buf + p, bn - p);
    if (p >= bn) break;
    char c = buf[p];
    if (c == ']') return after_comma && index == n ? p : 0;
    if (index == n) return p;
    if (c == ',') {
      after_comma = true;
      index++;
      p++;
      continue;
    }
    after_comma = false;
    int element = gdf_get_value_length(buf + p, bn - p);
    if (element == 0) return 0;
    p += element;
  }
  return 0;
}

// Copies the value at `pos` as extraction does (steps after the lookup).
static int copy_content(const char* buf, int bn, int pos, char* value, int value_max) {
  int pn = gdf_get_value_length(buf + pos, bn - pos);
  if (!value || value_max <= 0) return pn;
  if (pn == 0 || pn >= value_max) return 0;
  if (buf[pos] == '{' || buf[pos] == '[') {
    memcpy(value, buf + pos, (size_t)pn);
    value[pn] = 0;
    return pn;
  }
  return gdf_decode_string(buf + pos, pn, value);
}

// A `value_max` of 0 promises no room at all, so `value` is written only when
// it is positive: extraction never writes more than `value_max` bytes.
int gdf_get_content_of_field(const char* buf, int bn, const char* field, char* value, int value_max) {
  if (value && value_max > 0) value[0] = 0;
  int pos = gdf_get_value_of_field(buf, bn, field);
  if (pos == 0) return 0;
  return copy_content(buf, bn, pos, value, value_max);
}

int gdf_get_content_of_sequence(const char* buf, int bn, int n, char* value, int value_max) {
  if (value && value_max > 0) value[0] = 0;
  int pos = gdf_get_value_of_sequence(buf, bn, n);
  if (pos == 0) return 0;
  return copy_content(buf, bn, pos, value, value_max);
}

static bool needs_escape(char c) { return is_blank(c) || is_delimiter(c) || c == '\\'; }

int gdf_encode_string(const char* buf, int bn, char* out) {
  int n = 0;
  for (int i = 0; i < bn; i++) {
    if (needs_escape(buf[i])) out[n++] = '\\';
    out[n++] = buf[i];
  }
  out[n] = 0;
  return n;
}

int gdf_decode_string(const char* buf, int bn, char* out) {
  int n = 0;
  for (int i = 0; i < bn; i++) {
    if (buf[i] == '\\') {
      if (++i >= bn) break; // a lone final escape contributes nothing
    }
    out[n++] = buf[i];
  }
  out[n] = 0;
  return n;
}

int json_encode_string(const char* buf, int bn, char* out) {
  int n = 0;
  for (int i = 0; i < bn; i++) {
    if (buf[i] == '"') out[n++] = '\\';
    out[n++] = buf[i];
  }
  out[n] = 0;
  return n;
}

int gdf_encode_xx(const char* buf, int bn, char* out) {
  static const char digits[] = "0123456789abcdef";
  int n = 0;
  for (int i = 0; i < bn; i++) {
    unsigned char c = (unsigned char)buf[i];
    if (needs_escape((char)c) || c == '%') {
      out[n++] = '%';
      out[n++] = digits[c >> 4];
      out[n++] = digits[c & 15];
    } else {
      out[n++] = (char)c;
    }
  }
  out[n] = 0;
  return n;
}

int gdf_decode_xx(const char* buf, int bn, char* out) {
  int n = 0;
  for (int i = 0; i < bn;) {
    if (buf[i] != '%') {
      out[n++] = buf[i++];
      continue;
    }
    char pair[2] = {'0', '0'}; // digit places beyond the range count as 0
    if (i + 1 < bn) pair[0] = buf[i + 1];
    if (i + 2 < bn) pair[1] = buf[i + 2];
    hex2bin(out + n, pair, 2);
    n++;
    i += 3;
  }
  out[n] = 0;
  return n;
}

// End of a field's value as the editors see it: the value (the ';' itself for a
// field without value), bounded by `bn`.
static int value_end(const char* buf, int bn, int value_pos) {
  return value_pos + gdf_get_value_length(buf + value_pos, bn - value_pos);
}

int gdf_remove_field(char* buf, int bn, const char* field) {
  int name = gdf_get_name_of_field(buf, bn, field);
  if (name == 0) return bn;
  int end = value_end(buf, bn, gdf_get_value_of_field(buf, bn, field));
  end += gdf_skip_blank(buf + end, bn - end);
  if (end < bn) end++; // the field's ';' in a well-formed record
  return replace_string(buf, bn, name, end - name, nullptr, 0);
}

int gdf_change_field_name(char* buf, int bn, const char* field, const char* new_field) {
  int name = gdf_get_name_of_field(buf, bn, field);
  if (name == 0 || !new_field) return bn;
  int len = gdf_skip_string(buf + name, bn - name);
  return replace_string(buf, bn, name, len, new_field, (int)strlen(new_field));
}

int gdf_change_field_value(char* buf, int bn, const char* field, const char* new_value) {
  int pos = gdf_get_value_of_field(buf, bn, field);
  if (pos == 0 || !new_value) return bn;
  int len = (int)strlen(new_value);
  if (pos < bn && buf[pos] == ';') {
    // A field without value: without the ':' the new text would become part
    // of the name instead of its value.
    bn = replace_string(buf, bn, pos, 0, ":", 1);
    return replace_string(buf, bn, pos + 1, 0, new_value, len);
  }
  return replace_string(buf, bn, pos, value_end(buf, bn, pos) - pos, new_value, len);
}

int gdf_insert_data(char* buf, int bn, const char* data) {
  if (!buf || bn <= 0 || buf[0] != '{' || !data) return bn;
  return replace_string(buf, bn, 1, 0, data, (int)strlen(data));
}

int gdf_append_data(char* buf, int bn, const char* data) {
  if (!buf || !data) return bn;
  int close = gdf_get_value_length(buf, bn) - 1;
  if (close < 1 || (buf[close] != '}' && buf[close] != ']')) return bn;
  return replace_string(buf, bn, close, 0, data, (int)strlen(data));
}

int gdf_compact(char* buf, int bn) {
  if (!buf) return 0;
  int len = gdf_get_value_length(buf, bn);
  int n = 0;
  for (int i = 0; i < len; i++) {
    char c = buf[i];
    if (c == '\\') {
      buf[n++] = c;
      if (i + 1 < len) buf[n++] = buf[++i];
    } else if (!is_blank(c)) {
      buf[n++] = c;
    }
  }
  if (n < bn) buf[n] = 0;
  return n;
}
