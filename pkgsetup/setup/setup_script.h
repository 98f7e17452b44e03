// The setup script in memory, section lookup and in-place line consumption.
//
// A script is UTF-8 text in sections: a header line "[name]" (anything after
// the "]" on that line is ignored), then entry lines up to the next line that
// begins with "[". Every script ends with the line "[]". Readers take each
// entry with take_line, which ends it in place, so a header that follows an
// already read section is preceded by a NUL instead of an LF.
//
// Positions are byte offsets into the script; every scan stops at the
// script's length, whatever the bytes are.
#pragma once

#include <cstddef>

// Result of a search that found nothing.
constexpr int SCRIPT_NONE = -1;

// Room for locale_suffix: "xx-" and a country name of up to 31 UTF-16 units
// (3 UTF-8 bytes each) and the NUL.
constexpr int LOCALE_SUFFIX_SIZE = 104;

// The expanded script block. `data` holds `length` bytes and one NUL byte
// behind them that is not part of the script: it ends the last line when a
// script lacks its closing "[]", so that line is still a NUL-ended text.
struct SETUP_SCRIPT {
  char *data;
  int length;
  // Chosen once by choose_locale_suffix: "zh-CN", "zh" or empty.
  char locale_suffix[LOCALE_SUFFIX_SIZE];
};

// Copies `length` bytes into a fresh script with an empty locale_suffix.
// Returns 1, or 0 when the bytes do not fit an int or memory runs out (the
// script is then empty, and still safe to search and free).
int setup_script_load(SETUP_SCRIPT *script, const void *bytes, size_t length);

// Releases the script's bytes; the script is empty afterwards.
void setup_script_free(SETUP_SCRIPT *script);

// Returns the position just after the first occurrence of `text` that starts
// at offset 0 or directly after a byte equal to `separator`, or SCRIPT_NONE.
// `text` only has to match as a prefix of what follows there.
int find_line_text(const char *script, int length, char separator, const char *text);

// Returns the position just after the header of section `base_name` (with
// "_<number>" appended when number is not 0, as in bin_32): the localised
// header "[name.<locale_suffix>]" if the suffix is set and that header exists,
// else the plain "[name]", else SCRIPT_NONE.
int find_section(const SETUP_SCRIPT *script, const char *base_name, int number);

// Ends the line that starts at `position` in place (its LF, and a CR right
// before that LF, become NUL) and returns the start of the next line. A line
// without an LF runs to the end of the script; the result is then `length`.
int take_line(SETUP_SCRIPT *script, int position);

// Returns the start of the line after the header line, given the position
// returned by find_section (the rest of the header line is skipped), or
// `length` when the header line is the last one.
int skip_header_line(const SETUP_SCRIPT *script, int position);

// Takes the entry at *position with take_line and returns it as a NUL-ended
// text that the caller may change, advancing *position to the next line.
// Returns nullptr, leaving *position alone, at the end of the section: at
// the end of the script or at a line that begins with "[".
char *take_entry(SETUP_SCRIPT *script, int *position);
