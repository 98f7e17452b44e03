#include "os_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Files dated before this are reported with it: 2000-01-01 00:00:00 UTC.
static const time_t k_time_floor = 946684800;

static int type_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return OS_FTYPE_DIR;
  if (S_ISREG(st.st_mode)) return OS_FTYPE_FILE;
  return OS_FTYPE_OTHER;
}

int os_ftype(const char* file) {
  struct stat st;
  if (file == nullptr || stat(file, &st) != 0) return OS_FTYPE_NONE;
  return type_of(st);
}

unsigned long long os_fsize(const char* file) {
  struct stat st;
  if (file == nullptr || stat(file, &st) != 0) return 0;
  return (unsigned long long)st.st_size;
}

unsigned long long os_fbsize(const char* file) {
  struct stat st;
  if (file == nullptr || stat(file, &st) != 0) return 0;
  return (unsigned long long)st.st_blocks * 512ull;  // st_blocks counts 512-byte units
}

time_t os_ftime(const char* file) {
  struct stat st;
  if (file == nullptr || stat(file, &st) != 0) return 0;
  return st.st_mtime <= k_time_floor ? k_time_floor : st.st_mtime;
}

static bool dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

int os_dir_file_count(const char* dir) {
  DIR* d = dir ? opendir(dir) : nullptr;
  if (d == nullptr) return 0;
  int n = 0;
  while (struct dirent* e = readdir(d))
    if (!dot_or_dotdot(e->d_name)) n++;
  closedir(d);
  return n;
}

// Order of whole entries (type byte first): 0 at both NULs, -1 when `a` ends
// first, 1 when `b` does; otherwise the first differing byte after folding
// 'A'..'Z' to lower case, compared unsigned.
static int fstrcmp(const char* a, const char* b) {
  const unsigned char* x = (const unsigned char*)a;
  const unsigned char* y = (const unsigned char*)b;
  for (;; x++, y++) {
    if (*x == 0 && *y == 0) return 0;
    if (*x == 0) return -1;
    if (*y == 0) return 1;
    unsigned char cx = (*x >= 'A' && *x <= 'Z') ? (unsigned char)(*x + 32) : *x;
    unsigned char cy = (*y >= 'A' && *y <= 'Z') ? (unsigned char)(*y + 32) : *y;
    if (cx != cy) return cx < cy ? -1 : 1;
  }
}

// Whether a listing with the filter `ftypes` looks at the name at all.
static bool listed_name(const char* name, int ftypes) {
  if (ftypes & OS_FTYPE_OTHER) return !dot_or_dotdot(name);
  return name[0] != '.' && strcmp(name, "lost+found") != 0;
}

void* os_dir_list_open(const char* dir, int ftypes) {
  if (ftypes == 0) ftypes = OS_FTYPE_DIR | OS_FTYPE_FILE | OS_FTYPE_OTHER;
  OS_DIR_LIST* list = (OS_DIR_LIST*)calloc(1, sizeof(OS_DIR_LIST));
  if (list == nullptr) return nullptr;  // out of memory: nothing to hand back
  size_t dn = dir ? strlen(dir) : sizeof list->dir;
  if (dn >= sizeof list->dir) return list;
  memcpy(list->dir, dir, dn + 1);

  DIR* d = opendir(dir);
  if (d == nullptr) return list;
  // Each entry is examined relative to the open directory rather than through
  // a "dir/name" path, so no entry is misjudged or skipped for the length of
  // its path, and the kernel resolves only the name.
  int fd = dirfd(d);
  char* block = nullptr;
  size_t used = 0, room = 0;
  int count = 0;
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (!listed_name(name, ftypes)) continue;
    struct stat st;
    if (fstatat(fd, name, &st, 0) != 0) continue;  // type 0 is never listed
    int type = type_of(st);
    if ((type & ftypes) == 0) continue;
    size_t len = strlen(name);
    if (used + len + 2 > room) {
      size_t grown = room ? room * 2 : 4096;
      while (grown < used + len + 2) grown *= 2;
      char* bigger = (char*)realloc(block, grown);
      if (bigger == nullptr) break;  // out of memory: list what fitted
      block = bigger;
      room = grown;
    }
    block[used] = (char)type;
    memcpy(block + used + 1, name, len + 1);
    used += len + 2;
    count++;
  }
  closedir(d);
  if (count == 0) {
    free(block);
    return list;
  }
  char* exact = (char*)realloc(block, used);  // give back the growth slack
  if (exact) block = exact;
  char** index = (char**)malloc((size_t)(count + 2) * sizeof(char*));
  if (index == nullptr) {
    free(block);
    return list;
  }
  char* p = block;
  for (int i = 0; i < count; i++) {
    index[i] = p;
    p += strlen(p + 1) + 2;
  }
  index[count] = index[count + 1] = nullptr;
  std::sort(index, index + count, [](const char* a, const char* b) { return fstrcmp(a, b) < 0; });
  list->buf = block;
  list->bufp = index;
  list->count = count;
  return list;
}

void os_dir_list_rewind(const void* dir_list) {
  if (dir_list) ((OS_DIR_LIST*)dir_list)->next = 0;
}

int os_dir_list_next(const void* dir_list, char* filename, char* full_filename) {
  OS_DIR_LIST* list = (OS_DIR_LIST*)dir_list;
  if (list == nullptr || list->next >= list->count) return 0;
  const char* entry = list->bufp[list->next++];
  const char* name = entry + 1;
  size_t len = strlen(name);
  if (filename) memcpy(filename, name, len + 1);
  if (full_filename) {
    size_t dn = strlen(list->dir);
    memcpy(full_filename, list->dir, dn);
    full_filename[dn] = '/';
    memcpy(full_filename + dn + 1, name, len + 1);
  }
  return (unsigned char)entry[0];
}

void os_dir_list_close(const void* dir_list) {
  OS_DIR_LIST* list = (OS_DIR_LIST*)dir_list;
  if (list == nullptr) return;
  free(list->buf);
  free(list->bufp);
  free(list);
}

// Clears the directory open as `fd` (and closes it). Every step works relative
// to an open directory and never follows a link, so an entry that is swapped
// for a link while we work cannot lead outside either.
static void clear_at(int fd) {
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return;
  }
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (dot_or_dotdot(name)) continue;
    struct stat st;
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      clear_at(sub);
      unlinkat(fd, name, AT_REMOVEDIR);  // fails quietly when something stayed
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      unlinkat(fd, name, 0);
    }
  }
  closedir(d);
}

void os_clear_dir(const char* dir, int delete_self) {
  if (dir == nullptr) return;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) clear_at(fd);
  if (delete_self) rmdir(dir);
}
