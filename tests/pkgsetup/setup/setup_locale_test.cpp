#include "setup_locale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "script_test_util.h"

using std::string;
using std::u16string;

// ---- choosing the suffix ---------------------------------------------------------

struct SuffixCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const SuffixCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  string script;
  u16string language;
  u16string country;
  const char *expected;
};

class ChooseLocaleSuffix : public testing::TestWithParam<SuffixCase> {};

TEST_P(ChooseLocaleSuffix, PicksCountryThenLanguageThenNone) {
  const SuffixCase &c = GetParam();
  LoadedScript s(c.script);
  choose_locale_suffix(s.get(), c.language.c_str(), c.country.c_str());
  EXPECT_STREQ(c.expected, s->locale_suffix);
}

const string kBoth = "[locale]\nen\n[locale.zh]\nzh\n[locale.zh-CN]\ncn\n[]\n";

const SuffixCase kSuffixCases[] = {
    {"LanguageAndCountry", kBoth, u"zh", u"CN", "zh-CN"},
    {"LanguageWhenTheCountryIsMissing", "[locale]\nen\n[locale.zh]\nzh\n[]\n", u"zh", u"CN", "zh"},
    {"LanguageForAnotherCountry", kBoth, u"zh", u"TW", "zh"},
    {"NoneForAnotherLanguage", kBoth, u"de", u"DE", ""},
    {"NoneForAPlainScript", "[locale]\nen\n[]\n", u"zh", u"CN", ""},
    {"ThreeLetterLanguageKeepsTwo", "[locale]\nen\n[locale.ha-US]\nx\n[]\n", u"haw", u"US", "ha-US"},
    {"CountryOnlyHeaderIsNotALanguage", "[locale]\nen\n[locale.de-AT]\nx\n[]\n", u"de", u"DE", ""},
    {"CaseSensitively", "[locale]\nen\n[locale.ZH]\nx\n[]\n", u"zh", u"CN", ""},
    {"OnlyAtALineStart", "[locale]\nx [locale.fr]\n[]\n", u"fr", u"FR", ""},
    {"CrLfScript", "[locale]\r\nen\r\n[locale.fr-FR]\r\nfr\r\n[]\r\n", u"fr", u"FR", "fr-FR"},
    {"EmptyNames", kBoth, u"", u"", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChooseLocaleSuffix, testing::ValuesIn(kSuffixCases),
                         [](const testing::TestParamInfo<SuffixCase> &info) { return info.param.name; });

// The first entry of a section as the setup program would read it.
static string first_entry(SETUP_SCRIPT *script, const char *section) {
  int found = find_section(script, section, 0);
  if (found == SCRIPT_NONE) return "<none>";
  int position = skip_header_line(script, found);
  const char *entry = take_entry(script, &position);
  return entry ? entry : "<empty>";
}

struct ChoiceCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const ChoiceCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  string script;
  u16string language;
  u16string country;
  const char *install;  // first entry of the install section that is used
};

class LocaleChoiceForSections : public testing::TestWithParam<ChoiceCase> {};

TEST_P(LocaleChoiceForSections, SelectsTheVariantOfLaterSections) {
  const ChoiceCase &c = GetParam();
  LoadedScript s(c.script);
  LOCALE_TEXTS texts;
  ASSERT_EQ(LOCALE_READ, read_locale_section(s.get(), c.language.c_str(), c.country.c_str(), &texts));
  EXPECT_EQ(c.install, first_entry(s.get(), "install"));
}

const string kSix = "1\n2\n3\n4\n5\n6\n";

const ChoiceCase kChoiceCases[] = {
    {"LanguageSectionsForALanguageLocale",
     "[locale]\n" + kSix + "[locale.zh]\n" + kSix + "[install]\nplain\n[install.zh]\nzh\n[]\n", u"zh", u"CN",
     "zh"},
    {"PlainSectionsWhenOnlyTheLanguageVariantExists",
     "[locale]\n" + kSix + "[locale.zh-CN]\n" + kSix + "[install]\nplain\n[install.zh]\nzh\n[]\n", u"zh",
     u"CN", "plain"},
    {"CountrySectionsForACountryLocale",
     "[locale]\n" + kSix + "[locale.zh-CN]\n" + kSix + "[install.zh-CN]\ncn\n[install]\nplain\n[]\n", u"zh",
     u"CN", "cn"},
    {"PlainSectionsForAnotherLanguage",
     "[locale]\n" + kSix + "[locale.fr]\n" + kSix + "[install]\nplain\n[install.de]\nde\n[]\n", u"de", u"DE",
     "plain"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LocaleChoiceForSections, testing::ValuesIn(kChoiceCases),
                         [](const testing::TestParamInfo<ChoiceCase> &info) { return info.param.name; });

// ---- the [locale] lines ---------------------------------------------------------------

struct TextsCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const TextsCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  string script;
  int result;
  u16string title, label, target_dir;
  int dir_mode;
  u16string start_caption, cancel_text, status_prefix, picture_path;
};

class ReadLocaleSection : public testing::TestWithParam<TextsCase> {};

TEST_P(ReadLocaleSection, TakesEachLineIntoItsText) {
  const TextsCase &c = GetParam();
  LoadedScript s(c.script);
  LOCALE_TEXTS texts;
  memset(&texts, 0x55, sizeof texts);  // every field must be set by the call
  EXPECT_EQ(c.result, read_locale_section(s.get(), u"en", u"US", &texts));
  EXPECT_EQ(c.title, u16string(texts.title));
  EXPECT_EQ(c.label, u16string(texts.label));
  EXPECT_EQ(c.target_dir, u16string(texts.target_dir));
  EXPECT_EQ(c.dir_mode, texts.dir_mode);
  EXPECT_EQ(c.start_caption, u16string(texts.start_caption));
  EXPECT_EQ(c.cancel_text, u16string(texts.cancel_text));
  EXPECT_EQ(c.status_prefix, u16string(texts.status_prefix));
  EXPECT_EQ(c.picture_path, u16string(texts.picture_path));
}

const TextsCase kTextsCases[] = {
    {"SevenLines",
     "[locale]\nSetup\nInstall to:\nC:\\App\nStart\nCancel\nCopying\nimages\\top.png\n[]\n", LOCALE_READ,
     u"Setup", u"Install to:", u"C:\\App", DIR_MODE_EDITABLE, u"Start", u"Cancel", u"Copying",
     u"images\\top.png"},
    {"CrLfLinesGiveTheSameTexts",
     "[locale]\r\nSetup\r\nInstall to:\r\nC:\\App\r\nStart\r\nCancel\r\nCopying\r\nimages\\top.png\r\n[]\r\n",
     LOCALE_READ, u"Setup", u"Install to:", u"C:\\App", DIR_MODE_EDITABLE, u"Start", u"Cancel", u"Copying",
     u"images\\top.png"},
    {"SixLinesHaveNoPicture", "[locale]\nT\nL\nD\nS\nC\nP\n[run]\nx\n[]\n", LOCALE_READ, u"T", u"L", u"D",
     DIR_MODE_EDITABLE, u"S", u"C", u"P", u""},
    {"SixLinesAtTheEndOfTheScript", "[locale]\nT\nL\nD\nS\nC\nP", LOCALE_READ, u"T", u"L", u"D",
     DIR_MODE_EDITABLE, u"S", u"C", u"P", u""},
    {"AutomaticMode", "[locale]\nT\nL\nC:\\Data,1\nS\nC\nP\n[]\n", LOCALE_READ, u"T", u"L", u"C:\\Data",
     DIR_MODE_AUTOMATIC, u"S", u"C", u"P", u""},
    {"FixedMode", "[locale]\nT\nL\nC:\\Data,0\nS\nC\nP\n[]\n", LOCALE_READ, u"T", u"L", u"C:\\Data",
     DIR_MODE_FIXED, u"S", u"C", u"P", u""},
    {"OtherModeOnlyCutsTheText", "[locale]\nT\nL\nC:\\Data,x\nS\nC\nP\n[]\n", LOCALE_READ, u"T", u"L",
     u"C:\\Data", DIR_MODE_EDITABLE, u"S", u"C", u"P", u""},
    {"CommaAtTheEndOnlyCutsTheText", "[locale]\nT\nL\nC:\\Data,\r\nS\nC\nP\n[]\n", LOCALE_READ, u"T", u"L",
     u"C:\\Data", DIR_MODE_EDITABLE, u"S", u"C", u"P", u""},
    {"FirstCommaDecides", "[locale]\nT\nL\nC:\\A,1,0\nS\nC\nP\n[]\n", LOCALE_READ, u"T", u"L", u"C:\\A",
     DIR_MODE_AUTOMATIC, u"S", u"C", u"P", u""},
    {"EmptyDirectoryWithMode", "[locale]\nT\nL\n,0\nS\nC\nP\n[]\n", LOCALE_READ, u"T", u"L", u"",
     DIR_MODE_FIXED, u"S", u"C", u"P", u""},
    {"EmptyPictureLine", "[locale]\nT\nL\nD\nS\nC\nP\n\n[]\n", LOCALE_READ, u"T", u"L", u"D",
     DIR_MODE_EDITABLE, u"S", u"C", u"P", u""},
    {"NonAsciiTexts",
     "[locale]\nInstallation\nDossier de l'\xC3\xA9quipe\nC:\\Programme\\\xC3\x9C" "ber\nD\xC3\xA9marrer\n"
     "Annuler\n\xE5\xA4\x8D\xE5\x88\xB6\n\xE5\x9B\xBE.png\n[]\n",
     LOCALE_READ, u"Installation", u"Dossier de l'\u00E9quipe", u"C:\\Programme\\\u00DCber", DIR_MODE_EDITABLE,
     u"D\u00E9marrer", u"Annuler", u"\u590D\u5236", u"\u56FE.png"},
    {"Missing", "[run]\nx\n[]\n", LOCALE_MISSING, u"", u"", u"", DIR_MODE_EDITABLE, u"", u"", u"", u""},
    {"ShortBeforeAHeader", "[locale]\nT\nL\nD,1\nS\n[run]\nx\n[]\n", LOCALE_SHORT, u"T", u"L", u"D",
     DIR_MODE_AUTOMATIC, u"S", u"", u"", u""},
    {"ShortAtTheEndOfTheScript", "[locale]\nT\nL", LOCALE_SHORT, u"T", u"L", u"", DIR_MODE_EDITABLE, u"", u"",
     u"", u""},
    {"EmptySection", "[locale]\n[]\n", LOCALE_SHORT, u"", u"", u"", DIR_MODE_EDITABLE, u"", u"", u"", u""},
    {"HeaderAtTheEndOfTheScript", "[locale]", LOCALE_SHORT, u"", u"", u"", DIR_MODE_EDITABLE, u"", u"", u"",
     u""},
    {"LocalisedVariantIgnoredForAnotherLanguage",
     "[locale.de]\nDT\nDL\nDD\nDS\nDC\nDP\n[locale]\nT\nL\nD\nS\nC\nP\n[]\n", LOCALE_READ, u"T", u"L", u"D",
     DIR_MODE_EDITABLE, u"S", u"C", u"P", u""},
    {"LocalisedVariantForTheLanguage",
     "[locale]\nT\nL\nD\nS\nC\nP\n[locale.en]\nET\nEL\nED\nES\nEC\nEP\n[]\n", LOCALE_READ, u"ET", u"EL",
     u"ED", DIR_MODE_EDITABLE, u"ES", u"EC", u"EP", u""},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadLocaleSection, testing::ValuesIn(kTextsCases),
                         [](const testing::TestParamInfo<TextsCase> &info) { return info.param.name; });

TEST(ReadLocaleSectionThenRun, LeavesTheNextHeaderForItsReader) {
  LoadedScript s("[locale]\r\nT\r\nL\r\nD\r\nS\r\nC\r\nP\r\n[run] x\r\nbin\\app.exe /q\r\n[]\r\n");
  LOCALE_TEXTS texts;
  ASSERT_EQ(LOCALE_READ, read_locale_section(s.get(), u"en", u"US", &texts));
  EXPECT_EQ(u16string(), u16string(texts.picture_path));
  EXPECT_EQ("bin\\app.exe /q", first_entry(s.get(), "run"));
}

TEST(ReadLocaleSectionLimits, CutsLongLinesAtTheirBuffers) {
  string title(3000, 'T');
  string cancel(500, 'C');
  LoadedScript s("[locale]\n" + title + "\nL\nD\nS\n" + cancel + "\nP\n[]\n");
  LOCALE_TEXTS texts;
  ASSERT_EQ(LOCALE_READ, read_locale_section(s.get(), u"en", u"US", &texts));
  EXPECT_EQ(u16string(LOCALE_TEXT_SIZE - 1, u'T'), u16string(texts.title));
  EXPECT_EQ(u16string(LOCALE_SHORT_SIZE - 1, u'C'), u16string(texts.cancel_text));
  EXPECT_EQ(u16string(u"P"), u16string(texts.status_prefix));
}

TEST(ReadLocaleSectionLimits, FindsTheModeOfALongDirectoryLine) {
  string dir(2000, 'd');
  LoadedScript s("[locale]\nT\nL\n" + dir + ",0\nS\nC\nP\n[]\n");
  LOCALE_TEXTS texts;
  ASSERT_EQ(LOCALE_READ, read_locale_section(s.get(), u"en", u"US", &texts));
  EXPECT_EQ(DIR_MODE_FIXED, texts.dir_mode);
  EXPECT_EQ(u16string(LOCALE_TEXT_SIZE - 1, u'd'), u16string(texts.target_dir));
}
