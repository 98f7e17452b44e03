// Property lists: owned name/value pairs parsed from a piece of text.
//
// `mark[0]` separates a name from its value and `mark[1]` separates records
// ("=\n": one name=value per line). Blanks (space, TAB, CR, LF) are trimmed
// from both ends of names and values; records whose name or value ends up
// empty, or that hold no `mark[0]`, are skipped. The list keeps offsets into
// the parsed text, never pointers, so the text may be freed at once.
#ifndef OS_TOOLS_PROFILE_PROPERTY_H
#define OS_TOOLS_PROFILE_PROPERTY_H

typedef struct profile_property {
  int count;    // number of stored entries
  char** names; // entry names, each its own heap string
  char** value; // entry values, same index as `names`
  int* npos;    // offset of each name's first character in the parsed text
  int* vpos;    // offset of each value's first character in the parsed text
} profile_property;

// The shared empty list (count 0, null arrays) that stands for an absent or
// empty section; close and lookup leave it alone.
extern profile_property profile_property_zero;

// New list parsed from the `bn` bytes of `buf`; never null, possibly empty.
// Reads nothing outside those `bn` bytes.
profile_property* profile_property_open_buff(const char* buf, int bn, const char* mark);
// List of a profile section's body with mark lines removed; &profile_property_zero
// when the file, the section or its body is missing or empty.
profile_property* profile_property_open_file(const char* fname, const char* section, const char* mark);
// Value of the first entry named exactly `name`, or null (also for a null
// list). Points into the list; lives until the list is closed.
char* profile_property_value(profile_property* f, const char* name);
// Frees the list; does nothing for null or &profile_property_zero.
void profile_property_close(profile_property* f);

#endif
