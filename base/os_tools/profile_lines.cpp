#include "profile_lines.h"

#include <stdlib.h>
#include <string.h>

#include "profile.h"

profile_lines profile_lines_zero = {0, nullptr, nullptr};

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A space as separator stands for any run of spaces and tabs.
static bool is_separator(char c, char mark) { return c == mark || (mark == ' ' && c == '\t'); }

profile_lines* profile_lines_open_buff(const char* buf, int bn, const char* mark) {
  if (!buf || !mark || bn < 0) bn = 0;
  char sep = bn > 0 ? mark[0] : 0;
  // Bound: one item per separator, plus one for non-blank text after the last.
  int bound = 0, visible = 0;
  for (int i = 0; i < bn; i++) {
    if (is_separator(buf[i], sep)) {
      bound++;
      visible = 0;
    } else if (!is_blank(buf[i])) {
      visible++;
    }
  }
  if (visible > 0) bound++;

  profile_lines* f = (profile_lines*)calloc(1, sizeof(profile_lines));
  if (!f) return &profile_lines_zero; // never null, as callers rely on
  if (bound == 0) return f;
  f->lines = (char**)calloc((size_t)bound, sizeof(char*));
  f->pos = (int*)calloc((size_t)bound, sizeof(int));
  if (!f->lines || !f->pos) return f;

  int p = 0;
  while (p < bn && f->count < bound) {
    while (p < bn && is_blank(buf[p])) p++;
    if (p >= bn) break;
    int end = p;
    while (end < bn && !is_separator(buf[end], sep)) end++;
    int last = end;
    while (last > p && is_blank(buf[last - 1])) last--;
    char* item = (char*)malloc((size_t)(last - p) + 1);
    if (item) { // out of memory: the item is skipped
      memcpy(item, buf + p, (size_t)(last - p));
      item[last - p] = 0;
      f->lines[f->count] = item;
      f->pos[f->count] = p;
      f->count++;
    }
    p = end + 1;
  }
  return f;
}

profile_lines* profile_lines_open_file(const char* fname, const char* section, const char* mark) {
  int size = get_profile_section_buf(fname, section, nullptr, 0, 1);
  if (size <= 0) return &profile_lines_zero;
  char* work = (char*)malloc((size_t)size + 2);
  if (!work) return &profile_lines_zero;
  int len = get_profile_section_buf(fname, section, work, size + 2, 1);
  // A file that grew between the two reads is not copied; treat it as empty.
  profile_lines* f = len > 0 && len < size + 2 ? profile_lines_open_buff(work, len, mark) : &profile_lines_zero;
  free(work);
  if (f != &profile_lines_zero && f->count == 0) {
    profile_lines_close(f);
    return &profile_lines_zero;
  }
  return f;
}

void profile_lines_close(profile_lines* f) {
  if (!f || f == &profile_lines_zero) return;
  for (int i = 0; i < f->count; i++) free(f->lines[i]);
  free(f->lines);
  free(f->pos);
  free(f);
}
