// POSIX side of the file layer: stdio files with a large buffer (the package
// code reads in 4096-byte pieces, which would otherwise cost one system call
// each), mkdir, utimensat.
#include "platform_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const size_t STREAM_BUFFER = 64 * 1024;

struct PLATFORM_FILE {
  FILE* stream;
  // Given to setvbuf: glibc ignores the size when it allocates the buffer
  // itself and would read 4 KiB at a time.
  char buffer[STREAM_BUFFER];
};

static PLATFORM_FILE* wrap_stream(FILE* stream);

static PLATFORM_FILE* open_stream(const char* path, const char* mode) {
  FILE* stream = fopen(path, mode);
  if (!stream) return nullptr;
  return wrap_stream(stream);
}

PLATFORM_FILE* platform_open_read(const char* path) {
  // A directory opens fine with fopen on Linux; it is not a readable file.
  struct stat st;
  if (stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  return open_stream(path, "rb");
}

static PLATFORM_FILE* wrap_stream(FILE* stream) {
  PLATFORM_FILE* file = static_cast<PLATFORM_FILE*>(malloc(sizeof(PLATFORM_FILE)));
  if (!file) {
    fclose(stream);
    return nullptr;
  }
  setvbuf(stream, file->buffer, _IOFBF, sizeof file->buffer);
  file->stream = stream;
  return file;
}

PLATFORM_FILE* platform_create_write(const char* path) {
  // Remove, then create exclusively and without following a final link:
  // a link put in place between the two makes the creation fail instead of
  // redirecting it. Removing an existing file also cuts it loose from any
  // hard link, so another name for it elsewhere is not rewritten.
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISDIR(st.st_mode) && unlink(path) != 0) return nullptr;
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "wb");
  if (!stream) {
    close(fd);
    return nullptr;
  }
  return wrap_stream(stream);
}

int platform_close(PLATFORM_FILE* file) {
  if (!file) return 0;
  const int failed = fclose(file->stream);
  free(file);
  return failed == 0 ? 0 : -1;
}

int64_t platform_file_size(PLATFORM_FILE* file) {
  struct stat st;
  if (fflush(file->stream) != 0 || fstat(fileno(file->stream), &st) != 0) return -1;
  return st.st_size;
}

int platform_seek(PLATFORM_FILE* file, int64_t position) {
  if (position < 0) return -1;
  return fseeko(file->stream, static_cast<off_t>(position), SEEK_SET) == 0 ? 0 : -1;
}

int64_t platform_tell(PLATFORM_FILE* file) {
  return ftello(file->stream);
}

size_t platform_read(PLATFORM_FILE* file, void* buffer, size_t n) {
  if (n == 0) return 0;
  return fread(buffer, 1, n, file->stream);
}

int platform_write(PLATFORM_FILE* file, const void* buffer, size_t n) {
  if (n == 0) return 0;  // an empty range may come with a null pointer
  return fwrite(buffer, 1, n, file->stream) == n ? 0 : -1;
}

int platform_make_dir(const char* path) {
  if (mkdir(path, 0777) == 0) return 0;
  if (errno != EEXIST) return -1;
  // lstat: a link to a directory is not one to write into.
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

PLATFORM_KIND platform_path_kind(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return PLATFORM_MISSING;
  if (S_ISLNK(st.st_mode)) return PLATFORM_LINK;
  return S_ISDIR(st.st_mode) ? PLATFORM_DIRECTORY : PLATFORM_OTHER;
}

const char* platform_error_text() {
  return strerror(errno);
}

int platform_remove(const char* path) {
  return remove(path) == 0 ? 0 : -1;
}

// Days from 1970-01-01 to the given civil date in the proleptic Gregorian
// calendar; done by hand because timegm is not portable and mktime would
// apply the local time zone.
static int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int platform_set_file_time(const char* path, const PLATFORM_TIME* time) {
  // The same ranges SystemTimeToFileTime accepts, so both builds agree on
  // which recorded times are applied.
  if (time->year < 1601 || time->year > 30827 || time->month < 1 || time->month > 12 ||
      time->day < 1 || time->day > 31 || time->hour < 0 || time->hour > 23 ||
      time->minute < 0 || time->minute > 59 || time->second < 0 || time->second > 59 ||
      time->milliseconds < 0 || time->milliseconds > 999)
    return -1;
  const int64_t seconds = days_from_civil(time->year, time->month, time->day) * 86400 +
                          time->hour * 3600 + time->minute * 60 + time->second;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = static_cast<long>(time->milliseconds) * 1000000L;
  times[1] = times[0];
  // Not through a link put in place of the file after it was written.
  return utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -1;
}

int platform_join_path(char* out, size_t capacity, const char* dir, const char* relative) {
  const size_t dir_len = strlen(dir);
  const size_t rel_len = strlen(relative);
  const bool need_sep = dir_len > 0 && dir[dir_len - 1] != '/';
  const size_t total = dir_len + (need_sep ? 1 : 0) + rel_len;
  if (total + 1 > capacity) return -1;
  memcpy(out, dir, dir_len);
  size_t at = dir_len;
  if (need_sep) out[at++] = '/';
  for (size_t i = 0; i < rel_len; i++) out[at++] = relative[i] == '\\' ? '/' : relative[i];
  out[at] = '\0';
  return static_cast<int>(at);
}
