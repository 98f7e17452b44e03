#include "setup_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "script_test_util.h"

using std::string;

namespace {

// Collects the batch bytes; shell folders come from a table (null: unreadable).
struct Collector {
  string bytes;
  const char *folders[SHELL_FOLDER_COUNT];
  int folder_reads = 0;
  BATCH_OUTPUT output() { return BATCH_OUTPUT{this, write, shell_folder}; }
  static void write(void *context, const void *bytes, size_t n) {
    static_cast<Collector *>(context)->bytes.append(static_cast<const char *>(bytes), n);
  }
  static int shell_folder(void *context, int index, char *value) {
    Collector *c = static_cast<Collector *>(context);
    c->folder_reads++;
    if (!c->folders[index]) return 0;
    snprintf(value, SHELL_FOLDER_SIZE, "%s", c->folders[index]);
    return 1;
  }
};

const char *const kAllFolders[SHELL_FOLDER_COUNT] = {
    "C:\\Users\\Public\\Desktop", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
    "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
    "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp", "C:\\ProgramData"};

const char kAllFolderLines[] =
    "set Desktop=C:\\Users\\Public\\Desktop\r\n"
    "set StartMenu=C:\\ProgramData\\Microsoft\\Windows\\Start Menu\r\n"
    "set Programs=C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\r\n"
    "set Startup=C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\r\n"
    "set AppData=C:\\ProgramData\r\n";

// The batch written for `section` of `script`, or "<absent>".
string batch(const string &script, const char *section, const char *last_line,
             const char *const *folders = kAllFolders) {
  LoadedScript s(script);
  Collector c;
  for (int i = 0; i < SHELL_FOLDER_COUNT; i++) c.folders[i] = folders[i];
  int header = find_section(s.get(), section, 0);
  if (header == SCRIPT_NONE) return "<absent>";
  BATCH_OUTPUT out = c.output();
  write_batch_lines(s.get(), header, last_line, &out);
  return c.bytes;
}

struct BatchCase {
  friend void PrintTo(const BatchCase &c, std::ostream *os) { *os << c.name; }
  const char *name;
  string script;
  const char *last_line;
  string expected;
};

class WriteBatchLines : public testing::TestWithParam<BatchCase> {};

TEST_P(WriteBatchLines, WritesEachLineWithCrLfThenTheLastLine) {
  const BatchCase &c = GetParam();
  EXPECT_EQ(c.expected, batch(c.script, "install", c.last_line));
}

const BatchCase kBatchCases[] = {
    {"LfLines", "[install]\n@echo off\necho x> a.txt\n[run]\n[]\n", "del install.bat\r\n",
     "@echo off\r\necho x> a.txt\r\ndel install.bat\r\n"},
    {"CrLfLines", "[install]\r\n@echo off\r\necho x\r\n[]\r\n", "del install.bat\r\n",
     "@echo off\r\necho x\r\ndel install.bat\r\n"},
    {"NoLastLine", "[install]\necho x\n[]\n", nullptr, "echo x\r\n"},
    {"EmptyLinesStay", "[install]\n\necho x\n\n[]\n", nullptr, "\r\necho x\r\n\r\n"},
    {"EmptySection", "[install]\n[]\n", "del install.bat\r\n", "del install.bat\r\n"},
    {"Marker", "[install]\n@echo off\nset_system_directory_here\necho %Programs%\n[]\n", nullptr,
     string("@echo off\r\n") + kAllFolderLines + "echo %Programs%\r\n"},
    // Only the whole line, exactly, is the marker.
    {"MarkerWithTrailingSpace", "[install]\nset_system_directory_here \n[]\n", nullptr,
     "set_system_directory_here \r\n"},
    {"MarkerInUpperCase", "[install]\nSET_SYSTEM_DIRECTORY_HERE\n[]\n", nullptr,
     "SET_SYSTEM_DIRECTORY_HERE\r\n"},
    {"MarkerWithCrLf", "[install]\r\nset_system_directory_here\r\n[]\r\n", nullptr,
     kAllFolderLines},
    {"MarkerTwice", "[install]\nset_system_directory_here\nset_system_directory_here\n[]\n",
     nullptr, string(kAllFolderLines) + kAllFolderLines},
    // Natively the OEM code page is 437: e-acute is 0x82, the euro sign has no place.
    {"OemCodePage", "[install]\necho caf\xc3\xa9 \xe2\x82\xac\n[]\n", nullptr,
     "echo caf\x82 ?\r\n"},
    {"ScriptWithoutClosingHeader", "[install]\necho x", nullptr, "echo x\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriteBatchLines, testing::ValuesIn(kBatchCases),
                         [](const testing::TestParamInfo<BatchCase> &info) { return info.param.name; });

TEST(WriteBatchLinesLong, WritesALineOfAnyLengthWhole) {
  const string line(5000, 'x');
  EXPECT_EQ(line + "\r\n", batch("[install]\n" + line + "\n[]\n", "install", nullptr));
}

TEST(WriteShellFolders, LeavesOutTheLineOfAFolderThatCannotBeRead) {
  const char *some[SHELL_FOLDER_COUNT] = {"D", nullptr, "P", nullptr, "A"};
  EXPECT_EQ("set Desktop=D\r\nset Programs=P\r\nset AppData=A\r\n",
            batch("[install]\nset_system_directory_here\n[]\n", "install", nullptr, some));
  const char *none[SHELL_FOLDER_COUNT] = {};
  EXPECT_EQ("x\r\n", batch("[install]\nset_system_directory_here\nx\n[]\n", "install", nullptr, none));
}

TEST(WriteShellFolders, ReadsTheFiveValuesInTheirOrder) {
  EXPECT_STREQ("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
               SHELL_FOLDERS_KEY);
  const char *values[] = {"Common Desktop", "Common Start Menu", "Common Programs",
                          "Common Startup", "Common AppData"};
  for (int i = 0; i < SHELL_FOLDER_COUNT; i++) EXPECT_STREQ(values[i], SHELL_FOLDER_VALUES[i]);
}

TEST(WriteBatchLinesConsumes, LeavesTheNextSectionToItsReader) {
  LoadedScript s("[prepare]\na\n[install]\nb\n[]\n");
  Collector c;
  for (auto &f : c.folders) f = nullptr;
  BATCH_OUTPUT out = c.output();
  write_batch_lines(s.get(), find_section(s.get(), "prepare", 0), nullptr, &out);
  write_batch_lines(s.get(), find_section(s.get(), "install", 0), nullptr, &out);
  EXPECT_EQ("a\r\nb\r\n", c.bytes);
}

}  // namespace
