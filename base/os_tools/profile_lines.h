// Line lists: owned, trimmed items split from a piece of text.
//
// `mark[0]` separates items; when it is a space, a TAB separates as well.
// Items never begin with a blank (space, TAB, CR, LF) and have trailing
// blanks removed, so with "\n" blank lines yield nothing and with " " runs of
// spaces and tabs count as one separator. Callers index `lines` and `pos`
// directly from 0 to count - 1.
#ifndef OS_TOOLS_PROFILE_LINES_H
#define OS_TOOLS_PROFILE_LINES_H

typedef struct profile_lines {
  int count;    // number of items
  char** lines; // the items, each its own heap string
  int* pos;     // offset of each item's first character in the parsed text
} profile_lines;

// The shared empty list that stands for an absent or empty section.
extern profile_lines profile_lines_zero;

// New list of the items of the `bn` bytes of `buf`; never null. Reads nothing
// outside those `bn` bytes.
profile_lines* profile_lines_open_buff(const char* buf, int bn, const char* mark);
// List of a profile section's body with mark lines removed; &profile_lines_zero
// when the file, the section or its body is missing or empty.
profile_lines* profile_lines_open_file(const char* fname, const char* section, const char* mark);
// Frees the list; does nothing for null or &profile_lines_zero.
void profile_lines_close(profile_lines* f);

#endif
