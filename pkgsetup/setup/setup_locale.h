// The language of a setup run and the texts of the "[locale]" section.
//
// The language comes from the system's locale (see system_locale.h) and
// picks one variant of every section for the whole run: "[name.xx-YY]" when
// the script has a "[locale.xx-YY]" section, else "[name.xx]" when it has a
// "[locale.xx]" section, else the plain "[name]".
#pragma once

#include "setup_script.h"

// Units of the text buffers, the NUL included (longer lines are cut).
constexpr int LOCALE_TEXT_SIZE = 1024;   // lines 1 to 4
constexpr int LOCALE_SHORT_SIZE = 120;   // lines 5 to 7

// What line 3's mode character asks of the target directory controls.
enum {
  DIR_MODE_EDITABLE = 0,  // no mode, or any other character: field and browse button as usual
  DIR_MODE_FIXED = 1,     // ",0": field disabled, browse button hidden
  DIR_MODE_AUTOMATIC = 2  // ",1": field, browse and Start hidden; installation starts by itself
};

// Results of read_locale_section.
enum {
  LOCALE_READ = 1,      // all six lines were there
  LOCALE_MISSING = 0,   // no "[locale]" section in any form: all texts empty
  LOCALE_SHORT = -1     // the section ended before its sixth line: the rest is empty
};

// The "[locale]" lines as plain values, converted to UTF-16.
struct LOCALE_TEXTS {
  char16_t title[LOCALE_TEXT_SIZE];          // 1: the setup window's title
  char16_t label[LOCALE_TEXT_SIZE];          // 2: the label above the target directory
  char16_t target_dir[LOCALE_TEXT_SIZE];     // 3: the default target directory, cut at its first comma
  int dir_mode;                              // 3: DIR_MODE_* from the character after that comma
  char16_t start_caption[LOCALE_TEXT_SIZE];  // 4: the Start button's caption
  char16_t cancel_text[LOCALE_SHORT_SIZE];   // 5: put on the Start button when installation starts
  char16_t status_prefix[LOCALE_SHORT_SIZE]; // 6: the status line reads prefix, space, file name
  char16_t picture_path[LOCALE_SHORT_SIZE];  // 7: the picture's path in the package, or empty
};

// Sets script->locale_suffix from the system's ISO 639 language and ISO 3166
// country names: "ll-CC" (first two units of the language) when the script
// has "[locale.ll-CC]", else "ll" when it has "[locale.ll]", else empty.
void choose_locale_suffix(SETUP_SCRIPT *script, const char16_t *language, const char16_t *country);

// Chooses the suffix as above, then takes the lines of the chosen "[locale]"
// section into *texts (every field is set). Returns LOCALE_READ,
// LOCALE_MISSING or LOCALE_SHORT.
int read_locale_section(SETUP_SCRIPT *script, const char16_t *language, const char16_t *country,
                        LOCALE_TEXTS *texts);
