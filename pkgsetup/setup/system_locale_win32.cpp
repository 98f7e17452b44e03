#include "system_locale.h"

#include <windows.h>

static void locale_name(LCTYPE type, char16_t *name) {
  wchar_t *wide = reinterpret_cast<wchar_t *>(name);
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, type, wide, LOCALE_NAME_SIZE) == 0) wide[0] = 0;
}

void get_system_locale(char16_t language[LOCALE_NAME_SIZE], char16_t country[LOCALE_NAME_SIZE]) {
  locale_name(LOCALE_SISO639LANGNAME, language);
  locale_name(LOCALE_SISO3166CTRYNAME, country);
}
