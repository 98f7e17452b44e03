// One listing of a directory with os_dir_list_open and a full walk with
// os_dir_list_next (name and path of every entry), as a program of its own so
// that run.sh can time it beside find and sort and read its peak memory.
// Prints the entry count by kind and the bytes the listing holds.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: os_file_bench DIR\n");
    return 2;
  }
  void* list = os_dir_list_open(argv[1], 0);
  char name[256];
  char full[OS_DIR_FULL_SIZE];
  long kinds[5] = {0, 0, 0, 0, 0};
  unsigned long checksum = 0;  // keeps the copies from being optimised away
  for (int type; (type = os_dir_list_next(list, name, full)) != 0;) {
    kinds[type]++;
    checksum += (unsigned char)name[0] + (unsigned char)full[strlen(full) - 1];
  }
  const OS_DIR_LIST* l = (const OS_DIR_LIST*)list;
  size_t block = 0;
  for (int i = 0; i < l->count; i++) block += strlen(l->bufp[i] + 1) + 2;
  size_t index = l->count ? (size_t)(l->count + 2) * sizeof(char*) : 0;
  printf("entries %d (directories %ld, files %ld, other %ld), listing holds %zu bytes "
         "(block %zu, index %zu), checksum %lu\n",
         l->count, kinds[1], kinds[2], kinds[4], block + index, block, index, checksum);
  os_dir_list_close(list);
  return 0;
}
