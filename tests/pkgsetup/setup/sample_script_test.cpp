// The sample package's setup script (samples/setup.txt), read the way the
// setup program reads it: the texts a user sees in each language and the
// entries of every section it carries out.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "script_test_util.h"
#include "setup_locale.h"

using std::string;
using std::u16string;

static string read_sample() {
  string path = string(TEST_SOURCE_DIR) + "/samples/setup.txt";
  // The build passes a host path; a Windows program sees the host's root as Z:.
#ifdef _WIN32
  if (path[0] == '/') path = "Z:" + path;
#endif
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

static std::vector<string> entries(SETUP_SCRIPT *script, const char *name, int number = 0) {
  std::vector<string> lines;
  int found = find_section(script, name, number);
  if (found == SCRIPT_NONE) return lines;
  int position = skip_header_line(script, found);
  while (const char *line = take_entry(script, &position)) lines.push_back(line);
  return lines;
}

struct SampleCase {
  // Failures name the case instead of dumping its bytes.
  friend void PrintTo(const SampleCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  u16string language, country;
  u16string title, target_dir, start_caption;
};

class SampleScript : public testing::TestWithParam<SampleCase> {};

TEST_P(SampleScript, ReadsItsTextsAndEverySection) {
  const SampleCase &c = GetParam();
  string text = read_sample();
  ASSERT_FALSE(text.empty()) << "samples/setup.txt";
  ASSERT_EQ("[]\n", text.substr(text.size() - 3)) << "a script ends with the line []";
  LoadedScript s(text);
  LOCALE_TEXTS texts;
  ASSERT_EQ(LOCALE_READ, read_locale_section(s.get(), c.language.c_str(), c.country.c_str(), &texts));
  EXPECT_EQ(c.title, u16string(texts.title));
  EXPECT_EQ(c.target_dir, u16string(texts.target_dir));
  EXPECT_EQ(DIR_MODE_EDITABLE, texts.dir_mode);
  EXPECT_EQ(c.start_caption, u16string(texts.start_caption));
  EXPECT_EQ(u"images\\banner.png", u16string(texts.picture_path));

  // Sections in the order the installation reads them.
  EXPECT_EQ("echo Preparing the sample in %CD%> prepare.log", entries(s.get(), "prepare").at(1));
  EXPECT_EQ("echo 64-bit Windows> bin\\platform.txt", entries(s.get(), "bin", 64).at(1));
  EXPECT_EQ("echo 32-bit Windows> bin\\platform.txt", entries(s.get(), "bin", 32).at(1));
  EXPECT_EQ(6u, entries(s.get(), "uninstall").size());
  std::vector<string> reg = entries(s.get(), "register");
  ASSERT_EQ(4u, reg.size());
  EXPECT_EQ("HKEY_CURRENT_USER\\Software\\UPS Guard Sample\\Level=DWORD:1F", reg[2]);
  EXPECT_EQ(2u, entries(s.get(), "shortcuts").size());
  std::vector<string> install = entries(s.get(), "install");
  ASSERT_EQ(5u, install.size());
  EXPECT_EQ("set_system_directory_here", install[1]);
  EXPECT_EQ(std::vector<string>{"bin\\finish.bat"}, entries(s.get(), "run"));
}

const SampleCase kSampleCases[] = {
    {"English", u"en", u"US", u"UPS Guard Sample Setup", u"C:\\Program Files\\UPS Guard Sample", u"Install"},
    {"German", u"de", u"AT", u"UPS Guard Beispiel-Setup", u"C:\\Program Files\\UPS Guard Beispiel",
     u"Installieren"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SampleScript, testing::ValuesIn(kSampleCases),
                         [](const testing::TestParamInfo<SampleCase> &info) { return info.param.name; });
