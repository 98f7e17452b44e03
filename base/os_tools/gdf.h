// GDF: the brace-and-semicolon record format, e.g. {uid:ABC123;alert:4;esxi:1;}
//
// A record is a struct at the start of the text: '{', fields "name;" or
// "name:value;", '}'. A value is a struct, a sequence "[a,b]" or a string of
// plain bytes and escape pairs ('\' takes the next byte literally). Blanks are
// space, TAB, CR, LF; control bytes (below 0x20 but those blanks) are invalid
// unless escaped. Names compare as raw bytes, escapes included.
//
// Every operation works on the caller's `bn` bytes at `buf`, allocates
// nothing and never reads outside them: the position `bn` counts as holding no
// byte. Positions are byte indexes; 0 means "not found" throughout, since the
// byte at 0 is always the opening bracket. Lookups are iterative and have no
// depth limit; only the grammar checks recurse, and they refuse more than 127
// open brackets before going deeper.
#ifndef OS_TOOLS_GDF_H
#define OS_TOOLS_GDF_H

// Deepest nesting the grammar checks accept: 127 open brackets, the record's
// own '{' included.
enum { GDF_MAX_DEPTH = 127 };

// Length of the valid record at the start of `buf` (the index after its
// closing '}'), or 0 when the text is not a valid record within `bn` bytes.
int gdf_check_format(const char* buf, int bn);

// Scanners; `buf` points at the construct, `bn` bytes are available there.
// Number of leading blanks; `bn` when all are blank.
int gdf_skip_blank(const char* buf, int bn);
// Length of the string at `buf` (an escape pair counts 2): index of the first
// unescaped blank or delimiter, `bn` when the range ends first, 0 when the
// first byte ends it or an unescaped control byte comes first.
int gdf_skip_string(const char* buf, int bn);
// Index after the bracket that closes the composite value at `buf` (kinds of
// brackets are not matched); `bn` when it never closes.
int gdf_skip_compose(const char* buf, int bn);
// gdf_skip_compose for a value starting with '[' or '{', else gdf_skip_string.
int gdf_get_value_length(const char* buf, int bn);
// From a field's name: index after its ';' (outside escapes and composite
// values); `bn` when there is none.
int gdf_skip_field(const char* buf, int bn);
// Length of the valid struct / field / sequence at `buf`, or 0 when it is
// invalid, incomplete within `bn` or nested deeper than GDF_MAX_DEPTH.
int gdf_get_struct_length(const char* buf, int bn);
int gdf_get_field_length(const char* buf, int bn);
int gdf_get_sequence_length(const char* buf, int bn);

// Lookups on the struct whose '{' is at `buf`; only its own fields count.
// Position of the first byte of the name of the first field named `field`.
int gdf_get_name_of_field(const char* buf, int bn, const char* field);
// Position of that field's value; of its ';' for a field without value; `bn`
// when the range ends before the value.
int gdf_get_value_of_field(const char* buf, int bn, const char* field);
// Position of element `n` (from 0) of the sequence whose '[' is at `buf`; for
// an empty element, of the ',' or ']' that ends it.
int gdf_get_value_of_sequence(const char* buf, int bn, int n);

// Copies the content of `field` into the `value_max`-byte `value`: a string
// with its escapes removed, a composite value verbatim; returns the copied
// length. Returns 0 with `value` empty when the field is absent, has no value,
// or its raw (still escaped) length is not below `value_max`. With a null
// `value` or `value_max` <= 0 it only measures: returns the raw length and
// writes nothing.
int gdf_get_content_of_field(const char* buf, int bn, const char* field, char* value, int value_max);
// The same for element `n` of the sequence whose '[' is at `buf`.
int gdf_get_content_of_sequence(const char* buf, int bn, int n, char* value, int value_max);

// Encodings: each writes `out` plus a NUL and returns the bytes written
// without the NUL; `out` must hold the stated worst case.
// Escapes space, TAB, CR, LF, { } [ ] : , ; and '\' with '\' (2 * bn + 1).
int gdf_encode_string(const char* buf, int bn, char* out);
// Drops each '\' and keeps the byte after it; a final lone '\' gives nothing
// (bn + 1).
int gdf_decode_string(const char* buf, int bn, char* out);
// Puts '\' before each '"'; nothing else changes (2 * bn + 1).
int json_encode_string(const char* buf, int bn, char* out);
// Replaces the twelve bytes of gdf_encode_string and '%' by "%xx", lowercase
// (3 * bn + 1).
int gdf_encode_xx(const char* buf, int bn, char* out);
// Turns each '%' and the two bytes after it into one byte as hex2bin does; a
// digit place beyond the range counts as 0 (bn + 1).
int gdf_decode_xx(const char* buf, int bn, char* out);

// Editing in place; the caller leaves room to grow. Each returns the new
// length, or `bn` unchanged when nothing was done. No NUL is written.
// Removes a field from its name through the byte after its value and blanks.
int gdf_remove_field(char* buf, int bn, const char* field);
// Replaces a field's name by `new_field` verbatim (the caller encodes it).
int gdf_change_field_name(char* buf, int bn, const char* field, const char* new_field);
// Replaces a field's value (brackets included) by `new_value` verbatim. A
// field without value gets ":" and `new_value` before its ';'.
int gdf_change_field_value(char* buf, int bn, const char* field, const char* new_value);
// Inserts `data` verbatim right after the record's opening '{'.
int gdf_insert_data(char* buf, int bn, const char* data);
// Inserts `data` verbatim right before the record's closing bracket; nothing
// is done when the record has no closing bracket within `bn`.
int gdf_append_data(char* buf, int bn, const char* data);
// Drops every blank outside escape pairs from the value at `buf` and cuts off
// what followed it; returns the new length and writes a NUL after it when that
// is inside the `bn` bytes.
int gdf_compact(char* buf, int bn);

#endif
