#include "profile_property.h"

#include <stdlib.h>
#include <string.h>

#include "profile.h"

profile_property profile_property_zero = {0, nullptr, nullptr, nullptr, nullptr};

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Narrows [*start, *end) to its non-blank core.
static void trim(const char* buf, int* start, int* end) {
  while (*start < *end && is_blank(buf[*start])) (*start)++;
  while (*end > *start && is_blank(buf[*end - 1])) (*end)--;
}

static char* copy_range(const char* buf, int start, int end) {
  char* s = (char*)malloc((size_t)(end - start) + 1);
  if (!s) return nullptr;
  memcpy(s, buf + start, (size_t)(end - start));
  s[end - start] = 0;
  return s;
}

// Upper bound of the entries: one per record separator, plus one when text
// with a non-blank character follows the last separator.
static int count_bound(const char* buf, int bn, char separator) {
  int bound = 0, visible = 0;
  for (int i = 0; i < bn; i++) {
    if (buf[i] == separator) {
      bound++;
      visible = 0;
    } else if (!is_blank(buf[i])) {
      visible++;
    }
  }
  return bound + (visible > 0 ? 1 : 0);
}

static profile_property* new_list(int bound) {
  profile_property* f = (profile_property*)calloc(1, sizeof(profile_property));
  if (!f || bound == 0) return f;
  f->names = (char**)calloc((size_t)bound, sizeof(char*));
  f->value = (char**)calloc((size_t)bound, sizeof(char*));
  f->npos = (int*)calloc((size_t)bound, sizeof(int));
  f->vpos = (int*)calloc((size_t)bound, sizeof(int));
  return f;
}

// Stores one record [start, end) when it holds a separator and both its
// trimmed name and value are non-empty.
static void add_record(profile_property* f, int bound, const char* buf, int start, int end, char separator) {
  int split = start;
  while (split < end && buf[split] != separator) split++;
  if (split == end || f->count >= bound) return;
  int ns = start, ne = split, vs = split + 1, ve = end;
  trim(buf, &ns, &ne);
  trim(buf, &vs, &ve);
  if (ns == ne || vs == ve) return;
  char* name = copy_range(buf, ns, ne);
  char* value = copy_range(buf, vs, ve);
  if (!name || !value) { // out of memory: the record is skipped
    free(name);
    free(value);
    return;
  }
  f->names[f->count] = name;
  f->value[f->count] = value;
  f->npos[f->count] = ns;
  f->vpos[f->count] = vs;
  f->count++;
}

profile_property* profile_property_open_buff(const char* buf, int bn, const char* mark) {
  if (!buf || !mark || !mark[0] || bn < 0) bn = 0;
  int bound = bn > 0 ? count_bound(buf, bn, mark[1]) : 0;
  profile_property* f = new_list(bound);
  if (!f) return &profile_property_zero; // never null, as callers rely on
  if (!f->names || !f->value || !f->npos || !f->vpos) return f;
  int start = 0;
  for (int i = 0; i <= bn; i++) {
    if (i == bn || buf[i] == mark[1]) {
      add_record(f, bound, buf, start, i, mark[0]);
      start = i + 1;
    }
  }
  return f;
}

profile_property* profile_property_open_file(const char* fname, const char* section, const char* mark) {
  int size = get_profile_section_buf(fname, section, nullptr, 0, 1);
  if (size <= 0) return &profile_property_zero;
  char* work = (char*)malloc((size_t)size + 2);
  if (!work) return &profile_property_zero;
  int len = get_profile_section_buf(fname, section, work, size + 2, 1);
  // A file that grew between the two reads is not copied; treat it as empty.
  profile_property* f = len > 0 && len < size + 2 ? profile_property_open_buff(work, len, mark) : &profile_property_zero;
  free(work);
  if (f != &profile_property_zero && f->count == 0) {
    profile_property_close(f);
    return &profile_property_zero;
  }
  return f;
}

char* profile_property_value(profile_property* f, const char* name) {
  if (!f || !name) return nullptr;
  for (int i = 0; i < f->count; i++)
    if (strcmp(f->names[i], name) == 0) return f->value[i];
  return nullptr;
}

void profile_property_close(profile_property* f) {
  if (!f || f == &profile_property_zero) return;
  for (int i = 0; i < f->count; i++) {
    free(f->names[i]);
    free(f->value[i]);
  }
  free(f->names);
  free(f->value);
  free(f->npos);
  free(f->vpos);
  free(f);
}
