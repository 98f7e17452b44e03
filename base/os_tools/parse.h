// Number parsing and text scanning over (pointer, length) pairs.
//
// Nothing here allocates, prints or fails loudly: a text that does not fit
// simply ends the scan and the result is what was gathered up to there.
//
// Length convention of the number parsers (`pn`): 0 means no length bound
// (the scan runs until a character that does not belong; a NUL never
// belongs), a positive `pn` also stops the scan after `pn` characters, a
// negative `pn` reads nothing and yields 0. A null `p` yields 0. None of them
// skips leading blanks or detects overflow: values wrap in the width of the
// result.
#ifndef OS_TOOLS_PARSE_H
#define OS_TOOLS_PARSE_H

// Optional '-' or '+' as the very first character, then decimal digits.
int parse_int_len(const char* p, int pn);
// The same, accumulated in 64 bits.
long long parse_long_long_len(const char* p, int pn);
// Hexadecimal digits without sign or "0x" prefix; wraps modulo 2^32.
unsigned int parse_hex_len(const char* p, int pn);
// Optional first-character sign, digits, at most one '.', digits; no exponent.
float parse_float_len(const char* p, int pn);
// Shift count of the unit letters: 10 per 'k'/'K', 20 per 'm'/'M', 30 per
// 'g'/'G'; every other character is ignored ("16MB" gives 20).
int parse_kmg_len(const char* p, int pn);

// Pointer just past the first occurrence of the `bn` bytes of `b` in the `an`
// bytes of `a` (`bn` 0 means strlen(b)); null when absent. Case-sensitive.
char* after_string(char* a, int an, const char* b, int bn);
// Like after_string, but an occurrence counts only at the very start of `a` or
// right after a character equal to `h` ('\n': only at the start of a line).
char* after_hstring(char* a, int an, char h, const char* b, int bn);
// Pointer just past the first '\n'; null when there is none.
char* after_newline(char* a, int an);
// Pointer just past the '\n' that ends the first empty line ('\r' ignored);
// null when there is none.
char* after_blankline(char* a, int an);
// Index of the first ' ', '\t', '\r' or '\n'; -1 when there is none.
int lookup_space(const char* buf, int size);
// Index of the first '\n'; -1 when there is none.
int lookup_newline(const char* buf, int size);
// Index of the '\n' that ends the first empty line; -1 when there is none.
int lookup_blankline(const char* buf, int size);
// First character of the NUL-terminated `a` that is neither ' ' nor '\t'.
char* after_space(char* a);
// Index of the first '\n' of the NUL-terminated `h` that is not followed by
// ' ' or '\t' (the end of a header line with its folded continuation lines);
// -1 when the text ends before such a '\n'. Never reads past the NUL.
int http_headline_end(const char* h);
// 0 when `a` and `b` are equal ignoring ASCII letter case, else a - b.
int no_case_cmp(char a, char b);
// Pointer just past the first occurrence of the NUL-terminated `b` in the `an`
// bytes of `a`, ignoring ASCII letter case; null when absent.
char* http_after_string(char* a, int an, const char* b);

// Replaces the `from_len` bytes at `from` of the `bn`-byte text in `buf` with
// the `new_str_len` bytes of `new_str` (null or 0 deletes), moving the tail;
// returns the new length. The caller guarantees room; no terminator is written.
int replace_string(char* buf, int bn, int from, int from_len, const char* new_str, int new_str_len);

#endif
