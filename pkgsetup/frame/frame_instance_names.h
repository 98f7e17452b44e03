// The Windows-free part of the single-instance channel: the names derived
// from the executable's path, the command texts a second start forwards, and
// the section's byte layout with its bounded reading. Built natively too.
//
// Wide texts are UTF-16 (char16_t); on Windows they are the wchar_t texts of
// the Win32 calls.
#pragma once

#include <stdint.h>

// Room of every name buffer, the terminating zero included.
const int INSTANCE_NAME_CAPACITY = 512;
// Longest mapped path kept whole: "Global\" + path + "_MEM" + zero fits 512.
const int INSTANCE_PATH_MAX = 500;

// Section layout: 128 bytes, numbers little-endian.
const int INSTANCE_SECTION_SIZE = 128;
const int INSTANCE_WINDOW_OFFSET = 0;   // 32-bit message window handle
const int INSTANCE_MESSAGE_OFFSET = 4;  // 32-bit message id to post
const int INSTANCE_LENGTH_OFFSET = 8;   // 32-bit text length with its zero; 0 = free
const int INSTANCE_TEXT_OFFSET = 12;    // the text, UTF-8, zero-terminated
// The command that ends a running first instance, as forwarded.
const char INSTANCE_QUIT_TEXT[] = "---quit";
// Longest command text: the receiver's extra zero at offset 12 + length must
// stay inside the section.
const int INSTANCE_TEXT_MAX = 114;

// Writes the event name ("Global\" and the mapped path) and the section name
// (the event name and "_MEM") into buffers of INSTANCE_NAME_CAPACITY units.
// Mapping: '0'-'9' and 'A'-'Z' stay, 'a'-'z' become upper case, everything
// else becomes '_'. A mapped path longer than INSTANCE_PATH_MAX keeps its
// first 491 units, then '_' and eight hexadecimal digits of a hash of the
// whole mapped path, so that it still fits and one path always gives the
// same names. Returns the event name's length.
int instance_names(const char16_t* path, char16_t* event_name, char16_t* section_name);

// The text a second start forwards for its command line, into `text` of
// INSTANCE_TEXT_MAX + 1 bytes: "---quit" for exactly "---quit", "repeat" for
// an empty (or null) line, else "repeat " and the line in UTF-8. Returns the
// text's length, or -1 when it would exceed INSTANCE_TEXT_MAX bytes: a
// command cut short could name another directory, so it is not forwarded.
int instance_command_text(const char16_t* cmdline, char* text);

// A first instance's fresh section: window and message set, slot free.
void instance_section_init(unsigned char* section, uint32_t window, uint32_t message);
uint32_t instance_section_window(const unsigned char* section);
uint32_t instance_section_message(const unsigned char* section);
uint32_t instance_section_length(const unsigned char* section);

// Results of instance_section_put.
const int INSTANCE_PUT_DONE = 1;      // text stored; the sender posts the message
const int INSTANCE_PUT_PENDING = 0;   // an earlier text is still pending; dropped
const int INSTANCE_PUT_TOO_LONG = -1; // longer than INSTANCE_TEXT_MAX; dropped

// The sender's side: stores `text` with its zero when the slot is free.
int instance_section_put(unsigned char* section, const char* text);

// The receiver's side: the pending text, zero-terminated inside the section,
// or null when the slot is free. A pending length that does not fit the
// section is dropped (the slot is freed, nothing is written) and gives null.
const char* instance_section_take(unsigned char* section);
// Frees the slot after the pending text was handled.
void instance_section_clear(unsigned char* section);
