// Runs under Wine, which takes the system locale from the Unix environment:
// ctest starts this test with LANG and LC_ALL naming the locale it expects in
// EXPECTED_LOCALE, as "ll_CC".
#include "system_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

TEST(SystemLocaleOnWindows, ReportsTheLanguageAndCountryOfTheSystem) {
  const char *expected = getenv("EXPECTED_LOCALE");
  ASSERT_NE(nullptr, expected) << "EXPECTED_LOCALE is set by the test's registration";
  ASSERT_EQ(5u, strlen(expected));
  std::u16string language{(char16_t)expected[0], (char16_t)expected[1]};
  std::u16string country{(char16_t)expected[3], (char16_t)expected[4]};
  char16_t got_language[LOCALE_NAME_SIZE], got_country[LOCALE_NAME_SIZE];
  get_system_locale(got_language, got_country);
  EXPECT_EQ(language, std::u16string(got_language));
  EXPECT_EQ(country, std::u16string(got_country));
}
