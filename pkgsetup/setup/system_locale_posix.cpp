// Off Windows the locale comes from the environment, as the C library reads
// it: LC_ALL, then LC_MESSAGES, then LANG, in the form ll_CC[.charset][@mod].
#include "system_locale.h"

#include <cstdlib>

static const char *locale_variable() {
  const char *names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char *name : names) {
    const char *value = getenv(name);
    if (value && *value) return value;
  }
  return "";
}

// Copies the letters of `text` up to the first of `stops`; returns the end.
static const char *copy_part(const char *text, const char *stops, char16_t *out) {
  int n = 0;
  for (; *text; text++) {
    bool stop = false;
    for (const char *s = stops; *s; s++) stop = stop || *text == *s;
    if (stop) break;
    if (n < LOCALE_NAME_SIZE - 1) out[n++] = (char16_t)(unsigned char)*text;
  }
  out[n] = 0;
  return text;
}

static bool same(const char16_t *name, const char *ascii) {
  for (; *name && *ascii; name++, ascii++)
    if (*name != (unsigned char)*ascii) return false;
  return !*name && !*ascii;
}

void get_system_locale(char16_t language[LOCALE_NAME_SIZE], char16_t country[LOCALE_NAME_SIZE]) {
  const char *value = locale_variable();
  const char *rest = copy_part(value, "_.@", language);
  country[0] = 0;
  if (*rest == '_') copy_part(rest + 1, ".@", country);
  // "C" and "POSIX" name no language.
  if (same(language, "C") || same(language, "POSIX")) language[0] = country[0] = 0;
}
