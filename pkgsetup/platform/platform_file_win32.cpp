// Win32 side of the file layer: UTF-8 paths become UTF-16 for the wide calls
// (CreateFileW, CreateDirectoryW, SetFileTime), so any file name the package
// carries can be written, whatever the system's code page.
#include "platform_file.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

struct PLATFORM_FILE {
  HANDLE handle;
};

// Paths longer than this (in UTF-16 units) are refused rather than cut.
static const int WIDE_PATH_MAX = static_cast<int>(PLATFORM_PATH_MAX);

// Returns 0 and a NUL-ended UTF-16 path, or -1 when it does not convert or fit.
static int to_wide(const char* path, wchar_t* wide) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, WIDE_PATH_MAX);
  return n > 0 ? 0 : -1;
}

static PLATFORM_FILE* wrap(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  PLATFORM_FILE* file = static_cast<PLATFORM_FILE*>(malloc(sizeof(PLATFORM_FILE)));
  if (!file) {
    CloseHandle(handle);
    return nullptr;
  }
  file->handle = handle;
  return file;
}

PLATFORM_FILE* platform_open_read(const char* path) {
  wchar_t wide[PLATFORM_PATH_MAX];
  if (to_wide(path, wide) != 0) return nullptr;
  // Shared for reading: the setup program reads its own running executable.
  return wrap(CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

PLATFORM_FILE* platform_create_write(const char* path) {
  wchar_t wide[PLATFORM_PATH_MAX];
  if (to_wide(path, wide) != 0) return nullptr;
  // CREATE_ALWAYS would open what a symbolic link or junction points at;
  // the link itself is removed instead (DeleteFileW removes a file link,
  // never its target) and a plain file made in its place. A directory link
  // is never a file to replace.
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      SetLastError(ERROR_DIRECTORY);
      return nullptr;
    }
    if (!DeleteFileW(wide)) return nullptr;
  }
  return wrap(CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

int platform_close(PLATFORM_FILE* file) {
  if (!file) return 0;
  // Writes are unbuffered here: a failed one was already reported.
  const BOOL closed = CloseHandle(file->handle);
  free(file);
  return closed ? 0 : -1;
}

int64_t platform_file_size(PLATFORM_FILE* file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file->handle, &size)) return -1;
  return size.QuadPart;
}

int platform_seek(PLATFORM_FILE* file, int64_t position) {
  if (position < 0) return -1;
  LARGE_INTEGER to;
  to.QuadPart = position;
  return SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN) ? 0 : -1;
}

int64_t platform_tell(PLATFORM_FILE* file) {
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(file->handle, zero, &at, FILE_CURRENT)) return -1;
  return at.QuadPart;
}

size_t platform_read(PLATFORM_FILE* file, void* buffer, size_t n) {
  size_t total = 0;
  char* to = static_cast<char*>(buffer);
  // ReadFile may return less than asked before the end; keep reading so a
  // short count means the end, as with fread.
  while (total < n) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(n - total > 0x40000000 ? 0x40000000 : n - total);
    if (!ReadFile(file->handle, to + total, want, &got, nullptr) || got == 0) break;
    total += got;
  }
  return total;
}

int platform_write(PLATFORM_FILE* file, const void* buffer, size_t n) {
  const char* from = static_cast<const char*>(buffer);
  while (n > 0) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(n > 0x40000000 ? 0x40000000 : n);
    if (!WriteFile(file->handle, from, want, &put, nullptr) || put == 0) return -1;
    from += put;
    n -= put;
  }
  return 0;
}

int platform_make_dir(const char* path) {
  wchar_t wide[PLATFORM_PATH_MAX];
  if (to_wide(path, wide) != 0) return -1;
  if (CreateDirectoryW(wide, nullptr)) return 0;
  const DWORD error = GetLastError();
  // A junction or directory link is not a directory to write into.
  const DWORD attributes = GetFileAttributesW(wide);
  const bool plain = attributes != INVALID_FILE_ATTRIBUTES &&
                     (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                     !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (!plain) SetLastError(error);
  return plain ? 0 : -1;
}

PLATFORM_KIND platform_path_kind(const char* path) {
  wchar_t wide[PLATFORM_PATH_MAX];
  if (to_wide(path, wide) != 0) return PLATFORM_MISSING;
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return PLATFORM_MISSING;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PLATFORM_LINK;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PLATFORM_DIRECTORY : PLATFORM_OTHER;
}

const char* platform_error_text() {
  static char text[64];
  const DWORD error = GetLastError();
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no space left on the disk";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_PATH_NOT_FOUND:
      return "the folder does not exist";
    case ERROR_SHARING_VIOLATION:
      return "the file is in use";
    default:
      wsprintfA(text, "Windows error %lu", static_cast<unsigned long>(error));
      return text;
  }
}

int platform_remove(const char* path) {
  wchar_t wide[PLATFORM_PATH_MAX];
  if (to_wide(path, wide) != 0) return -1;
  return DeleteFileW(wide) ? 0 : -1;
}

int platform_set_file_time(const char* path, const PLATFORM_TIME* time) {
  SYSTEMTIME calendar;
  calendar.wYear = static_cast<WORD>(time->year);
  calendar.wMonth = static_cast<WORD>(time->month);
  calendar.wDayOfWeek = 0;
  calendar.wDay = static_cast<WORD>(time->day);
  calendar.wHour = static_cast<WORD>(time->hour);
  calendar.wMinute = static_cast<WORD>(time->minute);
  calendar.wSecond = static_cast<WORD>(time->second);
  calendar.wMilliseconds = static_cast<WORD>(time->milliseconds);
  FILETIME utc;
  // Negative fields would wrap into large WORDs, which the conversion refuses.
  if (!SystemTimeToFileTime(&calendar, &utc)) return -1;
  wchar_t wide[PLATFORM_PATH_MAX];
  if (to_wide(path, wide) != 0) return -1;
  HANDLE handle = CreateFileW(wide, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const BOOL set = SetFileTime(handle, &utc, &utc, &utc);
  CloseHandle(handle);
  return set ? 0 : -1;
}

int platform_join_path(char* out, size_t capacity, const char* dir, const char* relative) {
  const size_t dir_len = strlen(dir);
  const size_t rel_len = strlen(relative);
  const bool need_sep = dir_len > 0 && dir[dir_len - 1] != '\\' && dir[dir_len - 1] != '/';
  const size_t total = dir_len + (need_sep ? 1 : 0) + rel_len;
  if (total + 1 > capacity) return -1;
  memcpy(out, dir, dir_len);
  size_t at = dir_len;
  if (need_sep) out[at++] = '\\';
  memcpy(out + at, relative, rel_len);
  at += rel_len;
  out[at] = '\0';
  return static_cast<int>(at);
}
