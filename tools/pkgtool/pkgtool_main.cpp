// pkgtool: packs, lists, verifies and extracts setup packages natively, with
// the setup program's own package code.
//
// Exit status: 0 success; 1 corrupted package or a failed pack; 2 no
// package, unreadable file or bad usage; 3 extraction target not writable
// or files not written.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pack.h"
#include "package.h"
#include "package_tree.h"
#include "package_writer.h"
#include "progress_bar.h"

static const int DEFAULT_LEVEL = 6;
static const int EXIT_OK = 0;
static const int EXIT_CORRUPTED = 1;
static const int EXIT_PACK_FAILED = 1;
static const int EXIT_NO_PACKAGE = 2;
static const int EXIT_USAGE = 2;
static const int EXIT_NOT_WRITTEN = 3;

// Extractions from packages smaller than this need no bar.
static const int64_t LONG_EXTRACTION = 8 << 20;

static const char USAGE[] =
    "usage: pkgtool COMMAND [ARGS]\n"
    "\n"
    "  pack     build a setup executable: stub + package (script, file tree)\n"
    "  list     print the file tree of a package\n"
    "  verify   check a package's digest\n"
    "  extract  write a package's file tree into a directory\n"
    "\n"
    "pkgtool COMMAND --help describes one command.\n";

static const char PACK_HELP[] =
    "usage: pkgtool pack --stub STUB --script SCRIPT --tree DIR -o OUTPUT\n"
    "                    [--store | --level N]\n"
    "\n"
    "Writes OUTPUT: the stub (exactly the setup program's STUB_SIZE bytes),\n"
    "the SHA-1 digest, the script block, the tree block and the data area.\n"
    "DIR's contents become the top level of the installed tree; file times\n"
    "are recorded as UTC. Symbolic links and special files are skipped.\n"
    "\n"
    "  --store    store everything without compression\n"
    "  --level N  deflate level 0-9 (default 6); a file or block is deflated\n"
    "             only when that makes it smaller\n";

static const char LIST_HELP[] =
    "usage: pkgtool list PACKAGE\n"
    "\n"
    "Verifies PACKAGE, then prints one line per tree record: kind, stored\n"
    "size, flags, recorded time (UTC) and the path inside the package.\n";

static const char VERIFY_HELP[] =
    "usage: pkgtool verify PACKAGE\n"
    "\n"
    "Checks the package digest and prints one line with the result.\n"
    "Exit status: 0 valid, 1 corrupted, 2 no package or not readable.\n";

static const char EXTRACT_HELP[] =
    "usage: pkgtool extract PACKAGE DIR\n"
    "\n"
    "Verifies PACKAGE, then writes its file tree into DIR (created if missing,\n"
    "its parent must exist) with the setup program's own tree walk. Records\n"
    "whose names could leave DIR are skipped.\n"
    "Exit status: 0 done, 1 corrupted, 2 no package or not readable,\n"
    "3 DIR not writable or some files not written.\n";

static bool wants_help(int argc, char** argv) {
  for (int i = 0; i < argc; i++)
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
  return false;
}

static int usage_error(const char* message, const char* help) {
  fprintf(stderr, "pkgtool: %s\n%s", message, help);
  return EXIT_USAGE;
}

// Verifies path as verify does; prints the outcome line to out (stdout for
// verify, stderr for the others unless valid). Returns the exit status and
// fills info when valid.
static int verify_package(const char* path, PACKAGE_INFO* info, bool quiet_when_valid) {
  struct stat st;
  if (stat(path, &st) != 0) {
    fprintf(stderr, "pkgtool: cannot read %s: %s\n", path, strerror(errno));
    return EXIT_NO_PACKAGE;
  }
  if (S_ISDIR(st.st_mode)) {
    fprintf(stderr, "pkgtool: cannot read %s: is a directory\n", path);
    return EXIT_NO_PACKAGE;
  }
  FILE* probe = fopen(path, "rb");
  if (!probe) {
    fprintf(stderr, "pkgtool: cannot read %s: %s\n", path, strerror(errno));
    return EXIT_NO_PACKAGE;
  }
  fclose(probe);
  if (st.st_size < static_cast<off_t>(STUB_SIZE)) {
    fprintf(stderr, "pkgtool: %s: not a package (shorter than the %" PRIu32 "-byte stub)\n", path,
            STUB_SIZE);
    return EXIT_NO_PACKAGE;
  }
  switch (check_package(path, info)) {
    case PACKAGE_NONE:
      fprintf(stderr, "pkgtool: %s: no package (the file is a bare stub)\n", path);
      return EXIT_NO_PACKAGE;
    case PACKAGE_CORRUPTED:
      fprintf(stderr, "pkgtool: %s: corrupted (the digest or the block framing does not match)\n",
              path);
      return EXIT_CORRUPTED;
    case PACKAGE_VALID:
      break;
  }
  if (!quiet_when_valid)
    printf("%s: valid (script %" PRIu32 " bytes, tree block at offset %" PRId64 ")\n", path,
           info->script_length, info->tree_offset);
  return EXIT_OK;
}

static int command_verify(int argc, char** argv) {
  if (wants_help(argc, argv)) {
    fputs(VERIFY_HELP, stdout);
    return EXIT_OK;
  }
  if (argc != 1) return usage_error("verify takes one PACKAGE", VERIFY_HELP);
  PACKAGE_INFO info;
  const int status = verify_package(argv[0], &info, false);
  if (status == EXIT_OK) package_info_free(&info);
  return status;
}

struct LIST_STATE {
  unsigned directories;
  unsigned files;
  unsigned skipped;
  uint64_t stored;
};

// Copies a record name for printing, control characters shown as '?' so
// that a hostile name cannot drive the terminal.
static void printable_name(const TREE_RECORD* record, char* out, size_t capacity) {
  size_t at = 0;
  for (size_t i = 0; i < record->name_length && at + 1 < capacity; i++) {
    const unsigned char c = static_cast<unsigned char>(record->name[i]);
    out[at++] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  out[at] = '\0';
}

static int list_visit(void* context, const TREE_RECORD* record, const char* path) {
  LIST_STATE* state = static_cast<LIST_STATE*>(context);
  if (!path) {
    state->skipped++;
    char name[TREE_NAME_MAX + 1];
    printable_name(record, name, sizeof name);
    printf("%-4s %10s %-8s %-22s %s (skipped: unsafe name or path)\n",
           record->tag == TREE_DIR ? "dir" : "file", "-", "-", "-", name);
    return 0;
  }
  if (record->tag == TREE_DIR) {
    state->directories++;
    printf("%-4s %10s %-8s %-22s %s\n", "dir", "-", "-", "-", path);
    return 0;
  }
  state->files++;
  state->stored += record->stored_size;
  const PACKAGE_TIME& t = record->time;
  char when[40];
  snprintf(when, sizeof when, "%04u-%02d-%02d %02d:%02d:%02d.%02d", t.year, t.month, t.day, t.hour,
           t.minute, t.second, t.hundredths);
  printf("%-4s %10" PRIu32 " %-8s %-22s %s\n", "file", record->stored_size,
         record->word & FILE_DEFLATED ? "deflated" : "stored", when, path);
  return 0;
}

static int command_list(int argc, char** argv) {
  if (wants_help(argc, argv)) {
    fputs(LIST_HELP, stdout);
    return EXIT_OK;
  }
  if (argc != 1) return usage_error("list takes one PACKAGE", LIST_HELP);
  PACKAGE_INFO info;
  const int status = verify_package(argv[0], &info, true);
  if (status != EXIT_OK) return status;
  package_info_free(&info);
  PLATFORM_FILE* file = platform_open_read(argv[0]);
  uint8_t* tree = nullptr;
  uint32_t tree_length = 0;
  if (!file || platform_seek(file, info.tree_offset) != 0 ||
      read_block(file, &tree, &tree_length) != 0) {
    platform_close(file);
    fprintf(stderr, "pkgtool: %s: corrupted (the tree block cannot be read)\n", argv[0]);
    return EXIT_CORRUPTED;
  }
  platform_close(file);
  LIST_STATE state = {0, 0, 0, 0};
  tree_walk(tree, tree_length, list_visit, &state);
  free(tree);
  printf("%u directories, %u files, %" PRIu64 " stored bytes", state.directories, state.files,
         state.stored);
  if (state.skipped) printf(", %u records skipped", state.skipped);
  printf("\n");
  return EXIT_OK;
}

static void extract_progress(void*, int kind, intptr_t value) {
  if (kind == PROGRESS_PERCENT) progress_bar_update(static_cast<uint64_t>(value));
}

static int command_extract(int argc, char** argv) {
  if (wants_help(argc, argv)) {
    fputs(EXTRACT_HELP, stdout);
    return EXIT_OK;
  }
  if (argc != 2) return usage_error("extract takes PACKAGE and DIR", EXTRACT_HELP);
  const char* package = argv[0];
  const char* target = argv[1];
  PACKAGE_INFO info;
  const int status = verify_package(package, &info, true);
  if (status != EXIT_OK) return status;
  package_info_free(&info);
  if (platform_make_dir(target) != 0 || access(target, W_OK | X_OK) != 0) {
    fprintf(stderr, "pkgtool: cannot write into %s: %s\n", target, strerror(errno));
    return EXIT_NOT_WRITTEN;
  }
  struct stat st;
  const bool long_work = stat(package, &st) == 0 && st.st_size >= LONG_EXTRACTION;
  progress_bar_start("extract", 100, long_work ? 0 : 101);
  const int not_written = extract_tree(target, package, info.tree_offset, extract_progress, nullptr);
  progress_bar_end();
  if (not_written > 0) {
    fprintf(stderr, "pkgtool: %d records of %s were not written into %s\n", not_written, package,
            target);
    return EXIT_NOT_WRITTEN;
  }
  return EXIT_OK;
}

static int command_pack(int argc, char** argv) {
  if (wants_help(argc, argv)) {
    fputs(PACK_HELP, stdout);
    return EXIT_OK;
  }
  PACK_OPTIONS options = {nullptr, nullptr, nullptr, nullptr, DEFAULT_LEVEL};
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (strcmp(arg, "--store") == 0) {
      options.level = PACKAGE_STORE;
    } else if (strcmp(arg, "--level") == 0 && has_value) {
      char* end = nullptr;
      const long level = strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || level < 0 || level > 9)
        return usage_error("--level takes a number from 0 to 9", PACK_HELP);
      options.level = static_cast<int>(level);
    } else if (strcmp(arg, "--stub") == 0 && has_value) {
      options.stub_path = argv[++i];
    } else if (strcmp(arg, "--script") == 0 && has_value) {
      options.script_path = argv[++i];
    } else if (strcmp(arg, "--tree") == 0 && has_value) {
      options.tree_path = argv[++i];
    } else if ((strcmp(arg, "-o") == 0 || strcmp(arg, "--output") == 0) && has_value) {
      options.output_path = argv[++i];
    } else {
      return usage_error((std::string("unknown or incomplete option ") + arg).c_str(), PACK_HELP);
    }
  }
  if (!options.stub_path || !options.script_path || !options.tree_path || !options.output_path)
    return usage_error("pack needs --stub, --script, --tree and -o", PACK_HELP);
  return pack_package(&options) == 0 ? EXIT_OK : EXIT_PACK_FAILED;
}

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no command", USAGE);
  const char* command = argv[1];
  if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0 || strcmp(command, "help") == 0) {
    fputs(USAGE, stdout);
    return EXIT_OK;
  }
  if (strcmp(command, "pack") == 0) return command_pack(argc - 2, argv + 2);
  if (strcmp(command, "list") == 0) return command_list(argc - 2, argv + 2);
  if (strcmp(command, "verify") == 0) return command_verify(argc - 2, argv + 2);
  if (strcmp(command, "extract") == 0) return command_extract(argc - 2, argv + 2);
  return usage_error((std::string("unknown command ") + command).c_str(), USAGE);
}
