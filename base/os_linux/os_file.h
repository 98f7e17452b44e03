// Files and directories: the kind, sizes and time of a path, a sorted
// directory listing, and a recursive clear of a directory.
//
// Paths are examined following symbolic links: a link counts as what it
// points to, and a link whose target is missing cannot be examined. No
// operation reports errors beyond its result.
#pragma once

#include <ctime>

// Type codes of os_ftype; also the bits of a listing's type filter.
enum {
  OS_FTYPE_NONE = 0,   // cannot be examined (missing, no permission, dangling link)
  OS_FTYPE_DIR = 1,    // directory
  OS_FTYPE_FILE = 2,   // regular file
  OS_FTYPE_OTHER = 4,  // anything else: device, pipe, socket
};

// Room a listing's directory path has, NUL included: longer paths list nothing.
#define OS_DIR_PATH_SIZE 512
// Room that always holds a full_filename of os_dir_list_next: the directory
// (at most 511 bytes), a slash, a name (at most 255 bytes) and the NUL.
#define OS_DIR_FULL_SIZE 768

// The listing handle, owned by the caller from os_dir_list_open to
// os_dir_list_close. A snapshot: later changes to the directory are not seen.
typedef struct OS_DIR_LIST {
  char dir[OS_DIR_PATH_SIZE]; // the caller's directory path
  char* buf;    // entries back to back: type code byte, name, NUL; null when empty
  char** bufp;  // the entries in listing order, into buf (count + 2 slots); null when empty
  int count;    // number of entries
  int next;     // index of the entry os_dir_list_next yields next
} OS_DIR_LIST;

// Type code of the path (0, 1, 2 or 4).
int os_ftype(const char* file);
// Size in bytes; 0 when the path cannot be examined.
unsigned long long os_fsize(const char* file);
// Allocated size: allocated 512-byte blocks times 512; 0 when the path
// cannot be examined.
unsigned long long os_fbsize(const char* file);
// Modification time in seconds since the epoch, never earlier than
// 946684800 (2000-01-01 UTC); 0 when the path cannot be examined.
time_t os_ftime(const char* file);
// Number of entries other than "." and "..", hidden ones included; 0 when the
// directory cannot be opened.
int os_dir_file_count(const char* dir);

// Reads and sorts the directory; never null (a directory that cannot be
// opened, or whose path needs 512 bytes or more, lists nothing). `ftypes` is
// a set of type-code bits, 0 meaning all (7). Without bit 4, names beginning
// with "." and the name "lost+found" are skipped as well as "." and "..".
// Order: directories, then regular files, then other kinds; within a kind by
// name, ASCII letters folded to lower case, bytes unsigned, a prefix first.
// Cost: one pass over the directory, one stat per entry, a sort.
void* os_dir_list_open(const char* dir, int ftypes);
// Starts the listing again from its first entry.
void os_dir_list_rewind(const void* dir_list);
// Type code of the next entry, or 0 when all have been yielded. Copies the
// name to `filename` (256 bytes always suffice) and "dir/name" to
// `full_filename` (OS_DIR_FULL_SIZE bytes always suffice) when not null.
int os_dir_list_next(const void* dir_list, char* filename, char* full_filename);
// Frees the listing.
void os_dir_list_close(const void* dir_list);

// Removes the directory's regular files and subdirectories, hidden ones
// included, and the directory itself when `delete_self` is not 0 and it ended
// up empty. Other kinds (pipes, devices, sockets) stay, and so do the
// directories that hold them. A symbolic link met inside is removed as a link
// and never followed, so nothing outside `dir` is touched (`dir` itself is
// the directory the caller named, and is followed when it is a link).
void os_clear_dir(const char* dir, int delete_self);
