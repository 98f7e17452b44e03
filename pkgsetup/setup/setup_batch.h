// Batch files from batch sections: each entry line converted to the OEM code
// page and ended by CR LF, the marker line replaced by the all-users shell
// folders, then the file's last line (the "del" that tells the setup program
// the batch has run to its end). Windows-free: the setup program supplies the
// file and the registry reads through BATCH_OUTPUT (setup_apply.h).
#pragma once

#include <cstddef>

#include "setup_script.h"

// A section line exactly equal to this (after conversion, case-sensitive,
// nothing around it) is replaced by the five "set" lines.
constexpr char SHELL_FOLDER_MARKER[] = "set_system_directory_here";

constexpr int SHELL_FOLDER_COUNT = 5;
// Bytes of one shell folder's OEM text, the NUL included: the registry value
// is read into 2048 bytes (1024 UTF-16 units), up to 4 OEM bytes each.
constexpr int SHELL_FOLDER_SIZE = 4 * 1024 + 1;

// Registry values under HKEY_LOCAL_MACHINE\SHELL_FOLDERS_KEY, in the order
// of their lines, and the variable each line sets.
extern const char SHELL_FOLDERS_KEY[];
extern const char *const SHELL_FOLDER_VALUES[SHELL_FOLDER_COUNT];     // "Common Desktop", ...
extern const char *const SHELL_FOLDER_VARIABLES[SHELL_FOLDER_COUNT];  // "Desktop", ...

struct BATCH_OUTPUT {
  void *context;
  // Appends n bytes to the batch file.
  void (*write)(void *context, const void *bytes, size_t n);
  // Puts the OEM text of shell folder `index` (SHELL_FOLDER_VALUES order)
  // into value (SHELL_FOLDER_SIZE bytes); returns 1, or 0 when it cannot be
  // read, and its line is then left out.
  int (*shell_folder)(void *context, int index, char *value);
};

// Writes "set Desktop=...\r\n" and the four other lines.
void write_shell_folders(const BATCH_OUTPUT *out);

// Writes the batch for the section whose header find_section found at
// `header`: every entry (taken in place), then last_line unless it is null.
// A line of any length is written whole.
void write_batch_lines(SETUP_SCRIPT *script, int header, const char *last_line,
                       const BATCH_OUTPUT *out);
