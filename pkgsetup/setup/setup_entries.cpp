#include "setup_entries.h"

#include <cstdlib>
#include <cstring>

#include "text_convert.h"

uint32_t parse_hex(const char *text) {
  uint32_t value = 0;
  for (const char *p = text; p && *p; p++) {
    int digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (*p >= 'A' && *p <= 'F')
      digit = *p - 'A' + 10;
    else if (*p >= 'a' && *p <= 'f')
      digit = *p - 'a' + 10;
    else
      break;
    value = value * 16 + (uint32_t)digit;
  }
  return value;
}

// Converts the `length` bytes at `text` (or up to its NUL when length < 0)
// whole into out; returns the units written, or -1 when they do not fit in
// capacity units with the NUL.
static int convert_whole(const char *text, int length, char16_t *out, int capacity) {
  size_t size = length < 0 ? strlen(text) : (size_t)length;
  char *copy = (char *)malloc(size + 1);
  // UTF-8 never needs more UTF-16 units than bytes.
  char16_t *wide = (char16_t *)malloc((size + 1) * sizeof(char16_t));
  int units = -1;
  if (copy && wide) {
    memcpy(copy, text, size);
    copy[size] = 0;
    int n = utf8_to_utf16(copy, wide, (int)size + 1);
    if (n < capacity) {
      memcpy(out, wide, (n + 1) * sizeof(char16_t));
      units = n;
    }
  }
  free(copy);
  free(wide);
  return units;
}

static int units_of(const char16_t *text) {
  int n = 0;
  while (text[n]) n++;
  return n;
}

// out = dir "\" relative; returns 1, or 0 when it does not fit.
static int join_path(const char16_t *dir, const char16_t *relative, char16_t *out, int capacity) {
  int dir_units = units_of(dir), relative_units = units_of(relative);
  if (dir_units + 1 + relative_units >= capacity) return 0;
  memcpy(out, dir, dir_units * sizeof(char16_t));
  out[dir_units] = u'\\';
  memcpy(out + dir_units + 1, relative, (relative_units + 1) * sizeof(char16_t));
  return 1;
}

static const char *const kHives[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                     "HKEY_LOCAL_MACHINE", "HKEY_USERS"};

int parse_register_line(const char *line, REGISTER_ENTRY *entry) {
  memset(entry, 0, sizeof *entry);
  const char *equals = strchr(line, '=');
  if (!equals) return 0;
  const char *first = (const char *)memchr(line, '\\', equals - line);
  const char *last = nullptr;
  for (const char *p = line; p < equals; p++)
    if (*p == '\\') last = p;
  if (!first || last == first) return 0;

  int hive_length = (int)(first - line);
  for (int i = 0; i < 4; i++)
    if ((int)strlen(kHives[i]) == hive_length && memcmp(line, kHives[i], hive_length) == 0)
      entry->hive = HIVE_CLASSES_ROOT + i;
  if (!entry->hive) return 0;

  if (convert_whole(first + 1, (int)(last - first - 1), entry->key_path, ENTRY_TEXT_SIZE) < 0 ||
      convert_whole(last + 1, (int)(equals - last - 1), entry->value_name, ENTRY_TEXT_SIZE) < 0)
    return 0;
  const char *data = equals + 1;
  if (strncmp(data, "DWORD:", 6) == 0) {
    entry->is_dword = 1;
    entry->dword = parse_hex(data + 6);
    return 1;
  }
  return convert_whole(data, -1, entry->text, ENTRY_TEXT_SIZE) >= 0;
}

int parse_shortcut_line(const char *line, const char16_t *target_dir, SHORTCUT_ENTRY *entry) {
  memset(entry, 0, sizeof *entry);
  const char *equals = strchr(line, '=');
  if (!equals) return 0;
  const char *target = equals + 1;
  const char *semicolon = strchr(target, ';');
  int target_length = semicolon ? (int)(semicolon - target) : (int)strlen(target);
  char16_t relative[ENTRY_TEXT_SIZE];
  if (convert_whole(line, (int)(equals - line), entry->name, ENTRY_TEXT_SIZE) < 0 ||
      convert_whole(target, target_length, relative, ENTRY_TEXT_SIZE) < 0 ||
      (semicolon && convert_whole(semicolon + 1, -1, entry->description, ENTRY_TEXT_SIZE) < 0))
    return 0;
  return join_path(target_dir, relative, entry->target, ENTRY_PATH_SIZE);
}

int parse_run_line(const char *line, const char16_t *target_dir, RUN_ENTRY *entry) {
  memset(entry, 0, sizeof *entry);
  char16_t text[RUN_LINE_SIZE];
  if (convert_whole(line, -1, text, RUN_LINE_SIZE) < 0) return 0;
  for (int i = 0; text[i]; i++) {
    if (text[i] != u' ') continue;
    text[i] = 0;
    memcpy(entry->parameters, text + i + 1, (units_of(text + i + 1) + 1) * sizeof(char16_t));
    entry->has_parameters = 1;
    break;
  }
  const int capacity = TARGET_DIR_SIZE + RUN_LINE_SIZE;
  if (!join_path(target_dir, text, entry->program, capacity)) return 0;
  memcpy(entry->directory, entry->program, capacity * sizeof(char16_t));
  // join_path put a backslash in, so there is always one to cut at.
  int cut = units_of(entry->directory);
  while (cut > 0 && entry->directory[cut - 1] != u'\\') cut--;
  entry->directory[cut - 1] = 0;
  return 1;
}

int section_entries(const SETUP_SCRIPT *script, const char *name) {
  int header = find_section(script, name, 0);
  return header == SCRIPT_NONE ? SCRIPT_NONE : skip_header_line(script, header);
}

int shortcut_entries(const SETUP_SCRIPT *script) {
  int header = find_section(script, "shortcuts", 0);
  if (header == SCRIPT_NONE) return SCRIPT_NONE;
  return header < script->length ? header + 1 : script->length;
}
