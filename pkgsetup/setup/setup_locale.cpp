#include "setup_locale.h"

#include <cstdio>
#include <cstring>

#include "system_locale.h"
#include "text_convert.h"

static int has_locale_section(const SETUP_SCRIPT *script, const char *suffix) {
  char header[16 + LOCALE_SUFFIX_SIZE];
  snprintf(header, sizeof header, "[locale.%s]", suffix);
  return find_line_text(script->data, script->length, '\n', header) != SCRIPT_NONE;
}

void choose_locale_suffix(SETUP_SCRIPT *script, const char16_t *language, const char16_t *country) {
  char16_t wide[2 + 1 + LOCALE_NAME_SIZE];
  int n = 0;
  // A three-letter language name keeps its first two letters.
  for (int i = 0; language && i < 2 && language[i]; i++) wide[n++] = language[i];
  wide[n++] = u'-';
  for (int i = 0; country && i < LOCALE_NAME_SIZE - 1 && country[i]; i++) wide[n++] = country[i];
  wide[n] = 0;

  char *suffix = script->locale_suffix;
  utf16_to_utf8(wide, suffix, LOCALE_SUFFIX_SIZE);
  if (has_locale_section(script, suffix)) return;
  if (strlen(suffix) > 2) suffix[2] = 0;
  if (has_locale_section(script, suffix)) return;
  suffix[0] = 0;
}

// Line 3 is the directory, optionally followed by a comma and a mode character.
static int split_dir_mode(char *line) {
  char *comma = strchr(line, ',');
  if (!comma) return DIR_MODE_EDITABLE;
  *comma = 0;
  if (comma[1] == '0') return DIR_MODE_FIXED;
  if (comma[1] == '1') return DIR_MODE_AUTOMATIC;
  return DIR_MODE_EDITABLE;
}

int read_locale_section(SETUP_SCRIPT *script, const char16_t *language, const char16_t *country,
                        LOCALE_TEXTS *texts) {
  memset(texts, 0, sizeof *texts);
  choose_locale_suffix(script, language, country);
  int position = find_section(script, "locale", 0);
  if (position == SCRIPT_NONE) return LOCALE_MISSING;
  position = skip_header_line(script, position);

  // A line that begins with "[" is the next header, not a text, so a section
  // of fewer than six lines ends there like at the end of the script and
  // leaves that header for its own reader; the caller decides what a window
  // without all its texts does.
  char *lines[6];
  int count = 0;
  for (; count < 6; count++) {
    lines[count] = take_entry(script, &position);
    if (!lines[count]) break;
  }
  if (count >= 3) texts->dir_mode = split_dir_mode(lines[2]);

  // Lines longer than their buffers are cut there.
  char16_t *long_texts[4] = {texts->title, texts->label, texts->target_dir, texts->start_caption};
  for (int i = 0; i < count && i < 4; i++) utf8_to_utf16(lines[i], long_texts[i], LOCALE_TEXT_SIZE);
  if (count > 4) utf8_to_utf16(lines[4], texts->cancel_text, LOCALE_SHORT_SIZE);
  if (count > 5) utf8_to_utf16(lines[5], texts->status_prefix, LOCALE_SHORT_SIZE);
  if (count < 6) return LOCALE_SHORT;

  const char *picture = take_entry(script, &position);
  if (picture) utf8_to_utf16(picture, texts->picture_path, LOCALE_SHORT_SIZE);
  return LOCALE_READ;
}
