#include "setup_script.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Section names are the program's own short constants ("bin_64" at most).
static const int NAME_SIZE = 64;
// Room for "[", name, ".", suffix, "]" and the NUL.
static const int HEADER_SIZE = NAME_SIZE + LOCALE_SUFFIX_SIZE + 3;

int setup_script_load(SETUP_SCRIPT *script, const void *bytes, size_t length) {
  script->data = nullptr;
  script->length = 0;
  script->locale_suffix[0] = 0;
  if (length > (size_t)INT_MAX - 1) return 0;
  char *data = (char *)malloc(length + 1);
  if (!data) return 0;
  if (length) memcpy(data, bytes, length);
  data[length] = 0;
  script->data = data;
  script->length = (int)length;
  return 1;
}

void setup_script_free(SETUP_SCRIPT *script) {
  free(script->data);
  script->data = nullptr;
  script->length = 0;
}

int find_line_text(const char *script, int length, char separator, const char *text) {
  if (!script || !text) return SCRIPT_NONE;
  for (int i = 0; i < length; i++) {
    if (i != 0 && script[i - 1] != separator) continue;
    int k = 0;
    for (; text[k]; k++) {
      // A match that would need bytes past the end cannot exist here, nor at
      // any later candidate, so the whole search ends.
      if (k >= length - i) return SCRIPT_NONE;
      if (script[i + k] != text[k]) break;
    }
    if (!text[k]) return i + k;
  }
  return SCRIPT_NONE;
}

static int find_header(const SETUP_SCRIPT *script, const char *header, char first, char second) {
  int found = find_line_text(script->data, script->length, first, header);
  if (found == SCRIPT_NONE) found = find_line_text(script->data, script->length, second, header);
  return found;
}

int find_section(const SETUP_SCRIPT *script, const char *base_name, int number) {
  char name[NAME_SIZE];
  // A cut header would match other sections by its prefix, so a name that
  // does not fit finds nothing.
  int size = number ? snprintf(name, sizeof name, "%s_%d", base_name, number)
                    : snprintf(name, sizeof name, "%s", base_name);
  if (size < 0 || size >= NAME_SIZE) return SCRIPT_NONE;

  char header[HEADER_SIZE];
  int found = SCRIPT_NONE;
  // A localised header is looked for after an LF first, a plain one after a
  // NUL (a line already taken) first. Only a header written twice can tell
  // the difference; the order is kept so such scripts read as they always have.
  if (script->locale_suffix[0]) {
    snprintf(header, sizeof header, "[%s.%s]", name, script->locale_suffix);
    found = find_header(script, header, '\n', '\0');
  }
  if (found == SCRIPT_NONE) {
    snprintf(header, sizeof header, "[%s]", name);
    found = find_header(script, header, '\0', '\n');
  }
  return found;
}

int take_line(SETUP_SCRIPT *script, int position) {
  if (position < 0) position = 0;
  for (int i = position; i < script->length; i++) {
    if (script->data[i] != '\n') continue;
    script->data[i] = 0;
    if (i > position && script->data[i - 1] == '\r') script->data[i - 1] = 0;
    return i + 1;
  }
  // No LF before the end: the line ends at the NUL behind the script.
  return script->length;
}

int skip_header_line(const SETUP_SCRIPT *script, int position) {
  if (position < 0) return script->length;
  for (int i = position; i < script->length; i++)
    if (script->data[i] == '\n') return i + 1;
  return script->length;
}

char *take_entry(SETUP_SCRIPT *script, int *position) {
  int start = *position;
  // A script without its closing "[]" ends its last section at its end.
  if (start < 0 || start >= script->length || script->data[start] == '[') return nullptr;
  *position = take_line(script, start);
  return script->data + start;
}
