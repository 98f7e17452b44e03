// Thin file, directory and time layer under the package code. Paths are
// UTF-8 everywhere above this layer; the Windows build turns them into UTF-16
// for the wide Win32 calls, the POSIX build uses them as they are.
#pragma once

#include <cstddef>
#include <cstdint>

// An open file; opaque, released by platform_close.
struct PLATFORM_FILE;

// A calendar time taken as UTC (no time-zone adjustment anywhere).
struct PLATFORM_TIME {
  int year;
  int month;        // 1..12
  int day;          // 1..31
  int hour;
  int minute;
  int second;
  int milliseconds;
};

// Longest path, in bytes with its NUL, that this layer builds or accepts.
constexpr size_t PLATFORM_PATH_MAX = 2048;

// Opens an existing file for binary reading; null when it cannot be opened.
PLATFORM_FILE* platform_open_read(const char* path);
// Creates a file for binary writing; null on failure. Never writes through
// a link: an existing file or link at path is replaced (removed, then a new
// file made), not opened, so what lies behind a link is never touched.
PLATFORM_FILE* platform_create_write(const char* path);
// Closes the file; returns 0, or -1 when data written to it could not be
// stored (a full disk shows here at the latest). A null file is ignored.
int platform_close(PLATFORM_FILE* file);
// Returns the file's length in bytes, or -1 on failure.
int64_t platform_file_size(PLATFORM_FILE* file);
// Moves to an absolute position; returns 0, or -1 on failure.
int platform_seek(PLATFORM_FILE* file, int64_t position);
// Returns the current position, or -1 on failure.
int64_t platform_tell(PLATFORM_FILE* file);
// Reads up to n bytes; returns how many were read (0 at the end or on error).
size_t platform_read(PLATFORM_FILE* file, void* buffer, size_t n);
// Writes all n bytes; returns 0, or -1 when not all of them were written.
int platform_write(PLATFORM_FILE* file, const void* buffer, size_t n);

// Creates one directory; returns 0 when it exists afterwards as a directory
// of its own, else -1 (a link to a directory does not count).
int platform_make_dir(const char* path);

// What is at a path, links not followed.
enum PLATFORM_KIND {
  PLATFORM_MISSING = 0,
  PLATFORM_DIRECTORY = 1,  // a directory that is not a link
  PLATFORM_LINK = 2,       // a symbolic link, or a Windows reparse point
  PLATFORM_OTHER = 3,      // a file or anything else
};
PLATFORM_KIND platform_path_kind(const char* path);

// A short description of why the last failed call of this layer failed
// ("No space left on device"); valid until the next call.
const char* platform_error_text();
// Deletes a file; returns 0, or -1 on failure.
int platform_remove(const char* path);
// Sets creation (where the system has one), access and write time of an
// existing file to one UTC time; returns 0, or -1 when the file cannot be
// opened or the time is not representable.
int platform_set_file_time(const char* path, const PLATFORM_TIME* time);

// Joins a directory and a package-relative path whose parts are separated
// by backslashes, turning those separators into the system's own. Returns
// the length written, or -1 when the result would not fit in capacity bytes.
int platform_join_path(char* out, size_t capacity, const char* dir,
                       const char* relative);
