// libFuzzer target: the property and line list parsers and the mark-line
// filter on arbitrary bytes. The first two bytes choose the separators.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "profile.h"
#include "profile_lines.h"
#include "profile_property.h"

static void check(bool ok) {
  if (!ok) abort();
}

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  char mark[3] = {(char)data[0], (char)data[1], 0};
  // Exactly the text's bytes, with no terminator after them.
  std::vector<char> text(data + 2, data + size);
  int bn = (int)text.size();

  profile_property* p = profile_property_open_buff(text.data(), bn, mark);
  check(p != nullptr && p->count >= 0);
  for (int i = 0; i < p->count; i++) {
    // strlen stops early at a NUL inside the text; the stored bytes still match.
    size_t nl = strlen(p->names[i]), vl = strlen(p->value[i]);
    check(!is_blank(p->names[i][0]) && !is_blank(p->value[i][0]));
    check(p->npos[i] >= 0 && p->npos[i] + (int)nl <= bn && p->vpos[i] > p->npos[i] && p->vpos[i] + (int)vl <= bn);
    check(memcmp(text.data() + p->npos[i], p->names[i], nl) == 0);
    check(memcmp(text.data() + p->vpos[i], p->value[i], vl) == 0);
  }
  if (p->count > 0) check(profile_property_value(p, p->names[0]) == p->value[0]);
  profile_property_close(p);

  profile_lines* l = profile_lines_open_buff(text.data(), bn, mark);
  check(l != nullptr && l->count >= 0);
  for (int i = 0; i < l->count; i++) {
    size_t n = strlen(l->lines[i]);
    check(l->pos[i] >= 0 && l->pos[i] + (int)n <= bn);
    check(memcmp(text.data() + l->pos[i], l->lines[i], n) == 0);
    check(n == 0 || !is_blank(l->lines[i][0]));
    bool cut_by_nul = l->pos[i] + (int)n < bn && text[l->pos[i] + n] == 0;
    check(n == 0 || cut_by_nul || !is_blank(l->lines[i][n - 1]));
  }
  profile_lines_close(l);

  int n = remove_mark_lines(text.data(), bn);
  check(n >= 0 && n <= bn);
  return 0;
}
