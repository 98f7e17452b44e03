// Profile (INI-style) files: sections of name=value lines.
//
// A section is found by a case-sensitive prefix match of the caller's full
// header text ("[ups]") at the start of a line; its body runs to the next
// line that starts with '[' or to the end of the file. "[]" is the end marker
// the writers keep after the last section. Mark lines: a line starting with
// '#' is dropped with its line end, and "##" elsewhere starts a trailing
// comment. Readers accept LF and CR LF; writers write CR LF.
//
// A UTF-8 byte-order mark at the start of a file is skipped by the readers
// and kept by the writers.
//
// Every call reads the whole file and, for writers, rewrites it whole; nothing
// is cached and nothing is locked, so callers serialise their own access.
// A rewrite goes to a new file in the same directory that is renamed over the
// old one: whatever fails, the old file stays whole. The writers return 1 when
// the file holds the new content (or nothing needed writing), 0 when it could
// not be written.
#ifndef OS_TOOLS_PROFILE_H
#define OS_TOOLS_PROFILE_H

// Body length of `section` (the whole file for a null or empty section); 0 for
// a missing file or section or an empty body. The body is copied, NUL-ended,
// only when `buf` is given and `bn` is larger than the raw length; otherwise
// just buf[0] is cleared (when buf and bn > 0 are given). With `clear_mark`
// and a copy, mark lines are removed and the shorter length is returned.
int get_profile_section_buf(const char* fname, const char* section, char* buf, int bn, int clear_mark);

// Results of get_profile_section_copy.
#define PROFILE_FOUND 1       // the section (possibly empty) was read
#define PROFILE_NO_FILE 0     // the file is missing or cannot be read
#define PROFILE_NO_SECTION -1 // the file was read but has no such section
// Reads the body of `section` (the whole file for a null or empty section)
// in one read of the file into a new heap copy, NUL-terminated, mark lines
// removed when `clear_mark` is given; the caller frees `*body`. Unlike a size
// probe followed by a read, a file that changes meanwhile cannot make the
// two disagree. `*body` is null unless PROFILE_FOUND is returned.
int get_profile_section_copy(const char* fname, const char* section, char** body, int* len, int clear_mark);

// Copies the value of the first `field` of `section` into `value`, or leaves
// it empty. Unbounded: `value` must hold any value the file may contain, so
// only callers that pass areas as large as the file may use it.
void get_profile_value(const char* fname, const char* section, const char* field, char* value);
// Bounded form of get_profile_value for a `value` area of `value_max` bytes
// (the agent's 128-byte reads of config.inf use it). A value that would not
// fit with its NUL is not cut: `value` is left empty and 0 is returned, so a
// too-long identifier can never match as a shorter one. Returns the length
// copied.
int get_profile_value_max(const char* fname, const char* section, const char* field, char* value, int value_max);

// Replaces, adds or (null `buf` or `bn` 0) deletes a whole section. When `buf`
// does not end in LF, an LF and a NUL are appended to it in place, so the
// caller provides two spare bytes. Keeps every other byte of the file and the
// "[]" end marker after the last section.
int set_profile_section_buf(const char* fname, const char* section, char* buf, int bn);
// set_profile_section_buf with bn = strlen(buf), or 0 for a null `buf`.
int set_profile_section(const char* fname, const char* section, char* buf);
// Sets one value (a null or empty `value` deletes the field; deleting the last
// field deletes the section). Rewrites the section normalised: trimmed
// "name=value" CR LF lines and one empty line; comments, lines without '='
// and empty values of that section are dropped.
int set_profile_value(const char* fname, const char* section, const char* field, const char* value);
// set_profile_value with `value` formatted by "%d".
int set_profile_value_int(const char* fname, const char* section, const char* field, int value);

// In-memory get_profile_value: parses the NUL-terminated `buf` with the
// separator pair `mark` and copies the first value named `field` (unbounded).
void get_property(const char* field, char* value, const char* buf, const char* mark);
// Bounded form of get_property for a `value` area of `value_max` bytes; a value
// that does not fit leaves `value` empty. Returns the length copied.
int get_property_max(const char* field, char* value, const char* buf, const char* mark, int value_max);

// Lists the header lines (a line starting with '[' whose second character is
// not ']', and that starts with `mask` when given) as consecutive NUL-ended
// strings of at most 1023 characters each. Returns the total size including
// the NULs, counted with the same 1023 cut as the copy; when it exceeds `bn`
// nothing is copied (buf[0] is cleared). 0 for a missing file.
int get_profile_section_list(const char* fname, const char* mask, char* buf, int bn);

// Edits a NUL-terminated text of "name:value" lines in place: replaces the
// value of the first line `field` (keeping its line end), deletes that line
// for a null or empty `value`, or appends "field:value\n". The caller gives
// room to grow. Returns the new size.
int lines_set_field_value(char* buf, int bsize, const char* field, const char* value);

// Removes mark lines from the `bn` bytes of `buf` in place; returns the new
// length (NUL-terminated when it became shorter). Reads only those `bn` bytes.
int remove_mark_lines(char* buf, int bn);

#endif
