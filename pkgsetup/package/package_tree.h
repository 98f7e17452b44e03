// The file tree: records in depth-first order and the extraction that writes
// them out.
//
// Record layouts after the tag byte (little-endian, unaligned):
//   TREE_END, TREE_UP  nothing
//   TREE_DIR           name (UTF-8, NUL-ended), 32-bit word written as 0
//   TREE_FILE          name, 32-bit flags, 8-byte PACKAGE_TIME, 32-bit stored
//                      size, and a 32-bit data-area offset when size != 0
//   any other tag      name and a 32-bit word, both skipped
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform_file.h"

enum TREE_TAG {
  TREE_END = 0,
  TREE_DIR = 1,
  TREE_UP = 2,
  TREE_FILE = 3,
};

// File flag: the stored bytes are a raw deflate stream.
constexpr uint32_t FILE_DEFLATED = 1;

// Longest record name in bytes (without its NUL); longer ones are skipped.
constexpr size_t TREE_NAME_MAX = 510;
// Longest package-relative path in bytes (with its NUL).
constexpr size_t TREE_PATH_MAX = 1024;

// Window message the setup program passes for progress (WM_APP + 10), and
// the kinds sent as its word parameter.
constexpr unsigned WM_SETUP_PROGRESS = 0x800A;
enum PROGRESS_KIND {
  PROGRESS_TEXT = 1,     // understood by the setup window; not sent here
  PROGRESS_PERCENT = 2,  // value: percentage done, never 100
  PROGRESS_FILE = 3,     // value: the record's own name (not its path)
  PROGRESS_FAILED = 4,   // value: const EXTRACT_FAILURE*; extraction only
};

// A record extraction did not write, and why; valid during the report.
struct EXTRACT_FAILURE {
  const char* path;    // package-relative ("dir\name"), or the bare name of a
                       // record whose name is unsafe
  const char* reason;  // for example "not written whole (No space left on device)"
};

// A recorded time, taken as UTC.
struct PACKAGE_TIME {
  uint16_t year;
  int8_t month;
  int8_t day;
  int8_t hour;
  int8_t minute;
  int8_t second;
  int8_t hundredths;
};
constexpr size_t PACKAGE_TIME_SIZE = 8;

// One record as read; name points into the tree block, NUL-ended there.
struct TREE_RECORD {
  int tag;
  const char* name;
  size_t name_length;
  uint32_t word;          // flags of a file, ignored otherwise
  PACKAGE_TIME time;      // files only
  uint32_t stored_size;   // files only
  uint32_t offset;        // files with stored_size != 0 only
};

// Forward-only reading position in an expanded tree block.
struct TREE_READER {
  const uint8_t* tree;
  uint32_t length;
  uint32_t position;
};

// Starts reading at the beginning of the block.
void tree_reader_init(TREE_READER* reader, const uint8_t* tree, uint32_t length);
// Reads the next record; returns 1, or 0 when the block ends or the record
// would run past its end (a truncated block ends every walk).
int tree_read_record(TREE_READER* reader, TREE_RECORD* record);
// Decodes the 8 bytes of a recorded time.
void package_time_decode(const uint8_t* bytes, PACKAGE_TIME* time);

// Whether a record name may become one component of a path below the target
// directory: not empty, not made of dots and spaces only (".", "..", "...",
// ".. "), not longer than TREE_NAME_MAX, and free of "\", "/", ":" and
// control characters.
bool tree_name_is_safe(const char* name, size_t length);

// Called for every directory and file record a walk meets. path is the
// record's package-relative path ("dir\name"), or null when the record is
// skipped (unsafe name, path too long, or inside a skipped directory).
// Return 0 to go on, nonzero to end the walk.
typedef int (*TREE_VISITOR)(void* context, const TREE_RECORD* record, const char* path);

// Walks the tree depth-first from the top; TREE_UP and TREE_END both close
// the innermost directory, and at the top level they end the walk. Never
// reads past length; uses no recursion, so nesting depth costs no stack.
void tree_walk(const uint8_t* tree, uint32_t length, TREE_VISITOR visit, void* context);

// Receives extraction progress: kind is PROGRESS_FILE (value: const char*
// to the UTF-8 record name, valid during the call), PROGRESS_PERCENT, or
// PROGRESS_FAILED for every record that was not written.
typedef void (*EXTRACT_PROGRESS)(void* context, int kind, intptr_t value);

// Writes the whole tree of the package at package_path (tree block at
// tree_offset) under target, creating every directory first, then every
// file with its recorded time. progress may be null. Returns the number of
// file records that were not written whole: skipped names, files that could
// not be created or whose every write, flush and close did not succeed (such
// a file is removed rather than left cut short), and the files of a
// directory that was not entered because a link or a file stands in its
// place. Never writes through a link.
int extract_tree(const char* target, const char* package_path, int64_t tree_offset,
                 EXTRACT_PROGRESS progress, void* context);

// Writes the first file whose package-relative path equals relative
// (backslash-separated, case-sensitive) to output_path. Returns 1 when a
// file was written, 0 when none was (the setup program ignores it).
int extract_one(const char* package_path, int64_t tree_offset, const char* relative,
                const char* output_path);

// Sets creation, access and write time of the existing file at path to the
// recorded time, as UTC. Returns 0, or -1 when the file keeps its times.
int set_file_time(const PACKAGE_TIME* time, const char* path);
