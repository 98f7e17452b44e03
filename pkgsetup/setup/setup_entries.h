// The entries of the "[register]", "[shortcuts]" and "[run]" sections, parsed
// into plain values. Windows-free: the setup program hands the values to the
// registry, the shell-link object and the shell (setup_apply.h).
//
// "[register]":  HIVE\key\path\value name=data  (data "DWORD:hex" or a string)
// "[shortcuts]": name.lnk=target;description      (both paths below the target)
// "[run]":       program parameters               (program below the target)
#pragma once

#include <cstdint>

#include "setup_script.h"

// Units of each text of a parsed entry, the NUL included. A line whose text
// does not fit is skipped whole: a cut key path, value, shortcut or program
// would be another one than the script names.
constexpr int ENTRY_TEXT_SIZE = 512;
// Units of the target directory, the NUL included.
constexpr int TARGET_DIR_SIZE = 512;
// Units of a joined path: target directory, backslash, relative path.
constexpr int ENTRY_PATH_SIZE = TARGET_DIR_SIZE + 1 + ENTRY_TEXT_SIZE;
// Units of a "[run]" line, the NUL included.
constexpr int RUN_LINE_SIZE = 1024;

// The four hives a "[register]" line may name, spelled exactly so.
enum REGISTER_HIVE {
  HIVE_CLASSES_ROOT = 1,   // "HKEY_CLASSES_ROOT"
  HIVE_CURRENT_USER = 2,   // "HKEY_CURRENT_USER"
  HIVE_LOCAL_MACHINE = 3,  // "HKEY_LOCAL_MACHINE"
  HIVE_USERS = 4,          // "HKEY_USERS"
};

struct REGISTER_ENTRY {
  int hive;                              // REGISTER_HIVE
  char16_t key_path[ENTRY_TEXT_SIZE];    // between the first and the last backslash
  char16_t value_name[ENTRY_TEXT_SIZE];  // after the last backslash; empty = default value
  int is_dword;                          // 1: data began with "DWORD:" (exactly)
  uint32_t dword;                        // parse_hex of the text after "DWORD:"
  char16_t text[ENTRY_TEXT_SIZE];        // the whole data when is_dword is 0
};

struct SHORTCUT_ENTRY {
  char16_t name[ENTRY_TEXT_SIZE];         // the shortcut file, relative to the target
  char16_t target[ENTRY_PATH_SIZE];       // target directory, "\", the line's target
  char16_t description[ENTRY_TEXT_SIZE];  // after the first ";", or empty
};

struct RUN_ENTRY {
  char16_t program[TARGET_DIR_SIZE + RUN_LINE_SIZE];    // target directory, "\", program
  char16_t directory[TARGET_DIR_SIZE + RUN_LINE_SIZE];  // program cut at its last backslash
  char16_t parameters[RUN_LINE_SIZE];                   // everything after the first space
  int has_parameters;                                   // 0: the line has no space
};

// Reads hexadecimal digits (either case) from the start of text until the
// first other character. No prefix, sign or overflow check: "0x10" gives 0,
// and only the last eight digits count. A null text gives 0.
uint32_t parse_hex(const char *text);

// Splits one "[register]" line. Returns 1, or 0 for a line to ignore: no
// "=", fewer than two backslashes before it, a hive not spelled exactly as
// in REGISTER_HIVE, or a text that does not fit its buffer.
int parse_register_line(const char *line, REGISTER_ENTRY *entry);

// Splits one "[shortcuts]" line against the target directory. Returns 1, or
// 0 for a line to ignore: no "=", or a text that does not fit.
int parse_shortcut_line(const char *line, const char16_t *target_dir, SHORTCUT_ENTRY *entry);

// Splits one "[run]" line against the target directory: the program is the
// text before the first space, the parameters all of the text after it (so
// no word is lost when there are several spaces). An empty line names the
// target directory itself. Returns 1, or 0 when the line or a joined path
// does not fit.
int parse_run_line(const char *line, const char16_t *target_dir, RUN_ENTRY *entry);

// Position of the first entry of section `name`: the line after its header
// line. SCRIPT_NONE when the section is absent.
int section_entries(const SETUP_SCRIPT *script, const char *name);

// Position of the first "[shortcuts]" entry: exactly one character after the
// header's "]", which scripts have always relied on. After "]" LF that is the
// next line; after "]" CR LF the first entry is the empty rest of the header
// line; "]x" and more makes the text after the x the first entry.
// SCRIPT_NONE when the section is absent.
int shortcut_entries(const SETUP_SCRIPT *script);
