#include "setup_batch.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "text_convert.h"

const char SHELL_FOLDERS_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char *const SHELL_FOLDER_VALUES[SHELL_FOLDER_COUNT] = {
    "Common Desktop", "Common Start Menu", "Common Programs", "Common Startup", "Common AppData"};
const char *const SHELL_FOLDER_VARIABLES[SHELL_FOLDER_COUNT] = {"Desktop", "StartMenu", "Programs",
                                                                "Startup", "AppData"};

static void write_text(const BATCH_OUTPUT *out, const char *text) {
  out->write(out->context, text, strlen(text));
}

void write_shell_folders(const BATCH_OUTPUT *out) {
  char *value = (char *)malloc(SHELL_FOLDER_SIZE);
  if (!value) return;
  for (int i = 0; i < SHELL_FOLDER_COUNT; i++) {
    // A folder the system does not name would leave "set X=" and clear a
    // variable the batch may have set itself; its line is left out instead.
    if (!out->shell_folder(out->context, i, value)) continue;
    write_text(out, "set ");
    write_text(out, SHELL_FOLDER_VARIABLES[i]);
    write_text(out, "=");
    write_text(out, value);
    write_text(out, "\r\n");
  }
  free(value);
}

// A stack buffer holds the usual line; a longer one gets its own.
static const int LINE_SIZE = 1024;

void write_batch_lines(SETUP_SCRIPT *script, int header, const char *last_line,
                       const BATCH_OUTPUT *out) {
  int position = skip_header_line(script, header);
  char stack_line[LINE_SIZE];
  for (char *line; (line = take_entry(script, &position));) {
    // Each UTF-16 unit takes at most 4 OEM bytes, and UTF-8 never has fewer
    // bytes than units.
    size_t needed = 4 * strlen(line) + 1;
    if (needed > INT_MAX) continue;
    char *oem = needed <= sizeof stack_line ? stack_line : (char *)malloc(needed);
    if (!oem) continue;
    utf8_to_oem(line, oem, (int)needed);
    if (strcmp(oem, SHELL_FOLDER_MARKER) == 0) {
      write_shell_folders(out);
    } else {
      write_text(out, oem);
      write_text(out, "\r\n");
    }
    if (oem != stack_line) free(oem);
  }
  if (last_line) write_text(out, last_line);
}
