// Bounded strings and hexadecimal conversions.
//
// A "line" here is text that ends at a NUL, a CR or an LF, as when a pointer
// points into the middle of a file held in memory. Differences are returned
// as differences of signed 8-bit bytes. Stateless and reentrant.
#ifndef OS_TOOLS_NSTRING_H
#define OS_TOOLS_NSTRING_H

// 0 when the NUL-terminated strings are equal ignoring ASCII letter case,
// 1 otherwise (an equality test, not an ordering).
int nocase_strcmp(const char* a, const char* b);
// Number of bytes before the first NUL, CR or LF.
int nstrlen(const char* nstr);
// 0 when the two lines are equal up to their terminators (any terminator
// matches any other), else the difference of the first differing bytes.
int nstrcmp(const char* mstr, const char* nstr);
// Copies a line into the `max`-byte `buf` (max >= 1), always NUL-terminated;
// returns the length copied, or `max` when the buffer was filled and the line
// may have been cut.
int nstrcpy(char* buf, const char* nstr, int max);
// nstrcpy for a NUL-terminated string (only NUL ends it).
int cstrcpy(char* buf, const char* cstr, int max);
// 0 when `a` begins with `mask`, where '*' matches any one byte but a line
// terminator; -1 when `a` ends (terminator, or `asize` bytes when non-zero)
// before the mask does; else a[i] - mask[i] at the first difference.
int maskcmp(const char* a, const char* mask, int asize);
// Copies `buf` without its leading and trailing blanks (space, TAB, CR, LF)
// into `out` and returns `out`. Cuts `buf` itself after its last non-blank;
// `out` may be `buf`.
char* trim_string_buf(char* buf, char* out);
// Writes (hsize + 1) / 2 bytes from `hsize` hexadecimal characters; a
// non-hex character counts at its own value, an odd last digit gets a low 0.
void hex2bin(char* bin, const char* hex, int hsize);
// Writes 2 * bsize lowercase hexadecimal characters, not terminated.
void bin2hex(char* hex, const char* bin, int bsize);
// Writes 2 * bsize uppercase hexadecimal characters, not terminated.
void bin2HEX(char* hex, const char* bin, int bsize);
// Decodes the "\xHH" escapes of the NUL-terminated `buf` in place; an escape
// with fewer than two characters after it ends the text. Returns the new length.
int decode_hex_string(char* buf);

#endif
