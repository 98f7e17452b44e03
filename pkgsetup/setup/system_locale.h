// The system's language and country, the input of choose_locale_suffix.
#pragma once

// Units of each name buffer, the NUL included.
constexpr int LOCALE_NAME_SIZE = 32;

// Fills `language` with the ISO 639 language name and `country` with the
// ISO 3166 country name of the system's default locale ("zh" and "CN").
// A name the system does not give is left empty.
void get_system_locale(char16_t language[LOCALE_NAME_SIZE], char16_t country[LOCALE_NAME_SIZE]);
