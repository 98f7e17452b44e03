#include "frame_instance_names.h"

#include <string.h>

#include "text_convert.h"

static const char16_t EVENT_PREFIX[] = u"Global\\";
static const char16_t SECTION_SUFFIX[] = u"_MEM";
static const int EVENT_PREFIX_LENGTH = 7;
static const int SECTION_SUFFIX_LENGTH = 4;
// A shortened path: its first units, '_', then eight hex digits of the hash.
static const int HASH_DIGITS = 8;
static const int KEPT_UNITS = INSTANCE_PATH_MAX - 1 - HASH_DIGITS;

static const char REPEAT_TEXT[] = "repeat";

static char16_t map_unit(char16_t c) {
  if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z')) return c;
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
  return u'_';
}

int instance_names(const char16_t* path, char16_t* event_name, char16_t* section_name) {
  int length = EVENT_PREFIX_LENGTH;
  memcpy(event_name, EVENT_PREFIX, EVENT_PREFIX_LENGTH * sizeof(char16_t));
  // FNV-1a over every mapped unit, so that letter case (mapped away) never
  // changes the hash and the whole path, not only its kept head, counts.
  uint32_t hash = 2166136261u;
  int units = 0;
  for (const char16_t* p = path; p && *p; ++p, ++units) {
    const char16_t c = map_unit(*p);
    hash = (hash ^ static_cast<uint32_t>(c)) * 16777619u;
    if (units < INSTANCE_PATH_MAX) event_name[length++] = c;
  }
  if (units > INSTANCE_PATH_MAX) {
    static const char HEX[] = "0123456789ABCDEF";
    length = EVENT_PREFIX_LENGTH + KEPT_UNITS;
    event_name[length++] = u'_';
    for (int shift = 28; shift >= 0; shift -= 4) event_name[length++] = HEX[(hash >> shift) & 0xF];
  }
  event_name[length] = 0;
  memcpy(section_name, event_name, length * sizeof(char16_t));
  memcpy(section_name + length, SECTION_SUFFIX, (SECTION_SUFFIX_LENGTH + 1) * sizeof(char16_t));
  return length;
}

int instance_command_text(const char16_t* cmdline, char* text) {
  static const char16_t QUIT_WIDE[] = u"---quit";
  if (!cmdline || !cmdline[0]) {
    memcpy(text, REPEAT_TEXT, sizeof REPEAT_TEXT);
    return static_cast<int>(sizeof REPEAT_TEXT) - 1;
  }
  int i = 0;
  while (QUIT_WIDE[i] && cmdline[i] == QUIT_WIDE[i]) ++i;
  if (!QUIT_WIDE[i] && !cmdline[i]) {
    memcpy(text, INSTANCE_QUIT_TEXT, sizeof INSTANCE_QUIT_TEXT);
    return static_cast<int>(sizeof INSTANCE_QUIT_TEXT) - 1;
  }
  const int prefix = static_cast<int>(sizeof REPEAT_TEXT);  // "repeat" and the space
  const int room = INSTANCE_TEXT_MAX - prefix;
  // Three bytes of slack: a line that was cut by the conversion (a character
  // that did not fit) has then written more than `room` bytes, so a result
  // within `room` is always the whole line.
  char converted[INSTANCE_TEXT_MAX + 4];
  const int n = utf16_to_utf8(cmdline, converted, room + 4);
  if (n > room) return -1;
  memcpy(text, REPEAT_TEXT, prefix - 1);
  text[prefix - 1] = ' ';
  memcpy(text + prefix, converted, n + 1);
  return prefix + n;
}

static uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

static void put32(unsigned char* p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

void instance_section_init(unsigned char* section, uint32_t window, uint32_t message) {
  put32(section + INSTANCE_WINDOW_OFFSET, window);
  put32(section + INSTANCE_MESSAGE_OFFSET, message);
  put32(section + INSTANCE_LENGTH_OFFSET, 0);
}

uint32_t instance_section_window(const unsigned char* section) {
  return get32(section + INSTANCE_WINDOW_OFFSET);
}

uint32_t instance_section_message(const unsigned char* section) {
  return get32(section + INSTANCE_MESSAGE_OFFSET);
}

uint32_t instance_section_length(const unsigned char* section) {
  return get32(section + INSTANCE_LENGTH_OFFSET);
}

int instance_section_put(unsigned char* section, const char* text) {
  const size_t length = strlen(text);
  if (length > static_cast<size_t>(INSTANCE_TEXT_MAX)) return INSTANCE_PUT_TOO_LONG;
  if (instance_section_length(section) != 0) return INSTANCE_PUT_PENDING;
  memcpy(section + INSTANCE_TEXT_OFFSET, text, length + 1);
  put32(section + INSTANCE_LENGTH_OFFSET, static_cast<uint32_t>(length + 1));
  return INSTANCE_PUT_DONE;
}

const char* instance_section_take(unsigned char* section) {
  const uint32_t length = instance_section_length(section);
  if (length == 0) return nullptr;
  // The section is shared with any process that can open it: a length that
  // would put the terminating zero outside it is dropped, not obeyed.
  if (length > static_cast<uint32_t>(INSTANCE_SECTION_SIZE - INSTANCE_TEXT_OFFSET - 1)) {
    instance_section_clear(section);
    return nullptr;
  }
  section[INSTANCE_TEXT_OFFSET + length] = 0;
  return reinterpret_cast<const char*>(section + INSTANCE_TEXT_OFFSET);
}

void instance_section_clear(unsigned char* section) { put32(section + INSTANCE_LENGTH_OFFSET, 0); }
