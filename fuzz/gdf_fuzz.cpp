// libFuzzer target: validation, lookups, extraction, codecs and editing of
// GDF records on arbitrary bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "gdf.h"

static void check(bool ok) {
  if (!ok) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  // Exactly the input's bytes on the heap: any read past them is reported.
  std::vector<char> buf(data, data + size);
  const char* b = buf.data();
  int bn = (int)size;

  int len = gdf_check_format(b, bn);
  check(len >= 0 && len <= bn);
  if (len > 0) check(gdf_get_struct_length(b, len) == len);

  static const char* const names[] = {"uid", "alert", "esxi", "a", "b", "a=1", "a\\ b"};
  for (const char* name : names) {
    char value[120];
    int n = gdf_get_content_of_field(b, bn, name, value, sizeof value);
    check(n >= 0 && n < (int)sizeof value && (int)strlen(value) <= n);
    int raw = gdf_get_content_of_field(b, bn, name, nullptr, 0);
    check(raw >= 0 && raw <= bn);
    int pos = gdf_get_value_of_field(b, bn, name);
    check(pos >= 0 && pos <= bn);
    check(gdf_get_name_of_field(b, bn, name) <= bn);
  }
  for (int i = 0; i < 4; i++) {
    char value[32];
    int n = gdf_get_content_of_sequence(b, bn, i, value, sizeof value);
    check(n >= 0 && n < (int)sizeof value);
  }
  check(gdf_get_sequence_length(b, bn) <= bn);
  check(gdf_skip_field(b, bn) <= bn);

  // Codecs round-trip whatever the bytes.
  std::vector<char> enc(3 * size + 1), dec(3 * size + 1);
  int e = gdf_encode_string(b, bn, enc.data());
  check(e <= 2 * bn && gdf_decode_string(enc.data(), e, dec.data()) == bn && memcmp(dec.data(), b, size) == 0);
  e = gdf_encode_xx(b, bn, enc.data());
  check(e <= 3 * bn && gdf_decode_xx(enc.data(), e, dec.data()) == bn && memcmp(dec.data(), b, size) == 0);
  check(json_encode_string(b, bn, enc.data()) <= 2 * bn);
  check(gdf_decode_string(b, bn, dec.data()) <= bn);
  check(gdf_decode_xx(b, bn, dec.data()) <= bn);

  // Editing on a copy with room to grow, each step on the previous result.
  std::vector<char> edit(size + 64);
  memcpy(edit.data(), b, size);
  int en = bn;
  en = gdf_change_field_value(edit.data(), en, "uid", "X1");
  check(en >= 0 && en <= bn + 3);
  en = gdf_remove_field(edit.data(), en, "alert");
  check(en >= 0);
  en = gdf_change_field_name(edit.data(), en, "esxi", "e");
  en = gdf_insert_data(edit.data(), en, "k:v;");
  en = gdf_append_data(edit.data(), en, "z:0;");
  check(en >= 0 && en <= bn + 3 + 8);
  check(gdf_compact(edit.data(), en) <= en);
  return 0;
}
