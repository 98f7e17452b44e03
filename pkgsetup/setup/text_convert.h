// Text conversions between the script's UTF-8, the UTF-16 of Win32 calls and
// the OEM code page of generated batch files.
//
// Every conversion reads a NUL-ended input, writes a NUL-ended result into
// the caller's buffer of `capacity` units (bytes for UTF-8 and OEM, char16_t
// for UTF-16, the NUL included) and returns the number of units written
// without the NUL. A result that does not fit is cut at the last whole
// character that does. An absent or empty input gives an empty result; a
// capacity below 1 writes nothing and returns 0.
//
// The OEM code page is the system's on Windows. Natively (for tools and
// tests) it is code page 437, converted through iconv.
#pragma once

// Decodes UTF-8 one sequence at a time. Broken sequences and stray bytes are
// dropped (decoding resumes at the byte that broke a sequence); each decoded
// value keeps only its low 16 bits, and a value whose low 16 bits are 0 is
// dropped: no surrogate pairs are formed.
int utf8_to_utf16(const char *in, char16_t *out, int capacity);

// Encodes each UTF-16 unit on its own in 1 to 3 bytes; surrogate units are
// encoded like any other unit.
int utf16_to_utf8(const char16_t *in, char *out, int capacity);

// Converts to the OEM code page; characters it lacks become the code page's
// default character ("?"), or on Windows its closest fit where one exists.
int utf16_to_oem(const char16_t *in, char *out, int capacity);

// utf8_to_utf16 then utf16_to_oem.
int utf8_to_oem(const char *in, char *out, int capacity);
