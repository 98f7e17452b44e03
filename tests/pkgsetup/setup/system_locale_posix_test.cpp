#include "system_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

using std::u16string;

struct EnvCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const EnvCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  const char *lc_all, *lc_messages, *lang;
  u16string language, country;
};

class SystemLocaleFromEnvironment : public testing::TestWithParam<EnvCase> {
 protected:
  void TearDown() override {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
  }
};

static void put(const char *name, const char *value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TEST_P(SystemLocaleFromEnvironment, SplitsLanguageAndCountry) {
  const EnvCase &c = GetParam();
  put("LC_ALL", c.lc_all);
  put("LC_MESSAGES", c.lc_messages);
  put("LANG", c.lang);
  char16_t language[LOCALE_NAME_SIZE], country[LOCALE_NAME_SIZE];
  get_system_locale(language, country);
  EXPECT_EQ(c.language, u16string(language));
  EXPECT_EQ(c.country, u16string(country));
}

const EnvCase kEnvCases[] = {
    {"LangWithCharset", nullptr, nullptr, "de_DE.UTF-8", u"de", u"DE"},
    {"LangAlone", nullptr, nullptr, "zh_CN", u"zh", u"CN"},
    {"Modifier", nullptr, nullptr, "sr_RS@latin", u"sr", u"RS"},
    {"LanguageOnly", nullptr, nullptr, "fr", u"fr", u""},
    {"LcAllFirst", "pt_BR.UTF-8", "de_DE", "fr_FR", u"pt", u"BR"},
    {"LcMessagesBeforeLang", nullptr, "it_IT", "fr_FR", u"it", u"IT"},
    {"EmptyLcAllIsSkipped", "", nullptr, "es_ES", u"es", u"ES"},
    {"CLocaleHasNone", nullptr, nullptr, "C.UTF-8", u"", u""},
    {"PosixLocaleHasNone", nullptr, nullptr, "POSIX", u"", u""},
    {"Unset", nullptr, nullptr, nullptr, u"", u""},
};

INSTANTIATE_TEST_SUITE_P(Cases, SystemLocaleFromEnvironment, testing::ValuesIn(kEnvCases),
                         [](const testing::TestParamInfo<EnvCase> &info) { return info.param.name; });
