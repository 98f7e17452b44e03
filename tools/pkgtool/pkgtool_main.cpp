// pkgtool: packs, lists, verifies and extracts setup packages natively, with
// the setup program's own package code.
//
// Exit status: 0 success; 1 corrupted package or a failed pack; 2 no
// package, unreadable file or bad usage; 3 extraction target not writable
// or files not written.
#include <clocale>
#include <csignal>
#include <zlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>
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

// Printed by --version: the tool and the format it writes.
static const char VERSION[] = "pkgtool 1.1 (package format v1, stub size %" PRIu32 " bytes)\n";

static const char USAGE[] =
    "usage: pkgtool COMMAND [ARGS]\n"
    "\n"
    "  pack     build a setup executable: stub + package (script, file tree)\n"
    "  list     print the file tree of a package\n"
    "  verify   check a package's digest and framing\n"
    "  extract  write a package's file tree into a directory\n"
    "  script   print the setup script a package carries\n"
    "\n"
    "pkgtool help COMMAND (or pkgtool COMMAND --help) describes one command;\n"
    "pkgtool --version prints the version.\n"
    "Exit status: 0 done, 1 corrupted package or failed pack, 2 no package,\n"
    "unreadable file or bad usage, 3 files not written.\n";

static const char PACK_HELP[] =
    "usage: pkgtool pack --stub STUB --script SCRIPT --tree DIR -o OUTPUT\n"
    "                    [--store | --level N] [--strict]\n"
    "\n"
    "Writes OUTPUT: the stub (exactly the setup program's STUB_SIZE bytes),\n"
    "the SHA-1 digest, the script block, the tree block and the data area.\n"
    "DIR's contents become the top level of the installed tree; file times\n"
    "are recorded as UTC. Symbolic links and special files are skipped.\n"
    "\n"
    "Before writing, pack refuses every path the setup program could not\n"
    "install (names Windows cannot hold: ? * < > | \", a trailing dot or space,\n"
    "device names such as CON or COM1.txt, names differing only in letter\n"
    "case, names that are not UTF-8 or hold characters past U+FFFF; paths\n"
    "over 1023 bytes) and checks the script: one that is not UTF-8 (or starts\n"
    "with a byte-order mark) is an error; a missing [locale] section or one\n"
    "of fewer than six lines, no final [] line, a picture that is not in the\n"
    "tree or a section header in the wrong letter case are warnings.\n"
    "OUTPUT is written beside itself and renamed into place when whole: a\n"
    "failed or interrupted pack leaves an old OUTPUT as it was.\n"
    "\n"
    "  --store    store everything without compression\n"
    "  --level N  deflate level 0-9 (default 6); a file or block is deflated\n"
    "             only when that makes it smaller\n"
    "  --strict   treat the script's warnings as errors\n"
    "\n"
    "Exit status: 0 packed, 1 refused or failed (OUTPUT unchanged), 2 bad usage.\n";

static const char LIST_HELP[] =
    "usage: pkgtool list PACKAGE\n"
    "\n"
    "Verifies PACKAGE, then prints one line per tree record: kind, stored\n"
    "size, original (expanded) size, flags, recorded time (UTC) and the path\n"
    "inside the package.\n"
    "\n"
    "Exit status: 0 listed, 1 corrupted, 2 no package or not readable.\n";

static const char VERIFY_HELP[] =
    "usage: pkgtool verify PACKAGE\n"
    "\n"
    "Checks the package digest and that its blocks are framed inside the\n"
    "file and expand within their bounds, as the setup program does, and\n"
    "prints one line with the result.\n"
    "\n"
    "Exit status: 0 valid, 1 corrupted, 2 no package or not readable.\n";

static const char EXTRACT_HELP[] =
    "usage: pkgtool extract PACKAGE DIR\n"
    "\n"
    "Verifies PACKAGE, then writes its file tree into DIR (created if missing,\n"
    "its parent must exist) with the setup program's own tree walk. Records\n"
    "whose names could leave DIR are skipped; links already in DIR are never\n"
    "written through (a linked file is replaced, a linked directory is not\n"
    "entered). Every file not written is named with the reason; a file that\n"
    "could not be written whole (a full disk) is removed.\n"
    "\n"
    "Exit status: 0 done, 1 corrupted, 2 no package or not readable,\n"
    "3 DIR not writable or some files not written.\n";

static const char SCRIPT_HELP[] =
    "usage: pkgtool script PACKAGE\n"
    "\n"
    "Verifies PACKAGE and prints the setup script it carries, byte for byte.\n"
    "\n"
    "Exit status: 0 printed, 1 corrupted, 2 no package or not readable,\n"
    "3 standard output not writable.\n";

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
      fprintf(stderr, "pkgtool: %s: corrupted (%s)\n", path,
              info->problem ? info->problem : "the digest or the block framing does not match");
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
  uint64_t original;
  PLATFORM_FILE* package;
  int64_t data_start;
};

// The expanded size of a file's stored bytes, or -1 when they cannot be
// read or do not expand whole.
static int64_t original_size(LIST_STATE* state, const TREE_RECORD* record) {
  if (!(record->word & FILE_DEFLATED)) return record->stored_size;
  if (platform_seek(state->package, state->data_start + record->offset) != 0) return -1;
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (inflateInit2(&stream, -15) != Z_OK) return -1;
  static uint8_t input[64 * 1024], output[64 * 1024];
  uint32_t left = record->stored_size;
  int status = Z_OK;
  while (status == Z_OK && left > 0) {
    const size_t got = platform_read(state->package, input, left < sizeof input ? left : sizeof input);
    if (got == 0) break;
    left -= static_cast<uint32_t>(got);
    stream.next_in = input;
    stream.avail_in = static_cast<uInt>(got);
    do {
      stream.next_out = output;
      stream.avail_out = sizeof output;
      status = inflate(&stream, Z_NO_FLUSH);
    } while (status == Z_OK && stream.avail_out == 0);
  }
  const int64_t size = status == Z_STREAM_END ? static_cast<int64_t>(stream.total_out) : -1;
  inflateEnd(&stream);
  return size;
}

// Copies n bytes of a name or path for printing, control characters shown
// as '?' so that a hostile name cannot drive the terminal.
static void printable(const char* text, size_t n, char* out, size_t capacity) {
  size_t at = 0;
  for (size_t i = 0; i < n && at + 1 < capacity; i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out[at++] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  out[at] = '\0';
}

static int list_visit(void* context, const TREE_RECORD* record, const char* path) {
  LIST_STATE* state = static_cast<LIST_STATE*>(context);
  if (!path) {
    state->skipped++;
    char name[TREE_NAME_MAX + 1];
    printable(record->name, record->name_length, name, sizeof name);
    printf("%-4s %10s %10s %-8s %-22s %s (skipped: unsafe name or path)\n",
           record->tag == TREE_DIR ? "dir" : "file", "-", "-", "-", "-", name);
    return 0;
  }
  if (record->tag == TREE_DIR) {
    state->directories++;
    printf("%-4s %10s %10s %-8s %-22s %s\n", "dir", "-", "-", "-", "-", path);
    return 0;
  }
  state->files++;
  state->stored += record->stored_size;
  const PACKAGE_TIME& t = record->time;
  char when[40];
  snprintf(when, sizeof when, "%04u-%02d-%02d %02d:%02d:%02d.%02d", t.year, t.month, t.day, t.hour,
           t.minute, t.second, t.hundredths);
  const int64_t original = original_size(state, record);
  char original_text[24] = "broken";
  if (original >= 0) {
    snprintf(original_text, sizeof original_text, "%" PRId64, original);
    state->original += static_cast<uint64_t>(original);
  }
  printf("%-4s %10" PRIu32 " %10s %-8s %-22s %s\n", "file", record->stored_size, original_text,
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
  uint8_t data_length[4];
  if (!file || platform_seek(file, info.tree_offset) != 0 ||
      read_block(file, &tree, &tree_length) != 0 ||
      platform_read(file, data_length, sizeof data_length) != sizeof data_length) {
    platform_close(file);
    free(tree);
    fprintf(stderr, "pkgtool: %s: corrupted (the tree block cannot be read)\n", argv[0]);
    return EXIT_CORRUPTED;
  }
  LIST_STATE state = {0, 0, 0, 0, 0, file, platform_tell(file)};
  printf("%-4s %10s %10s %-8s %-22s %s\n", "kind", "stored", "original", "form", "time (UTC)", "path");
  tree_walk(tree, tree_length, list_visit, &state);
  free(tree);
  platform_close(file);
  printf("%u directories, %u files, %" PRIu64 " stored bytes, %" PRIu64 " original bytes",
         state.directories, state.files, state.stored, state.original);
  if (state.skipped) printf(", %u records skipped", state.skipped);
  printf("\n");
  return EXIT_OK;
}

static void extract_progress(void*, int kind, intptr_t value) {
  if (kind == PROGRESS_PERCENT) progress_bar_update(static_cast<uint64_t>(value));
  if (kind == PROGRESS_FAILED) {
    const EXTRACT_FAILURE* failure = reinterpret_cast<const EXTRACT_FAILURE*>(value);
    char path[TREE_PATH_MAX];
    printable(failure->path, strlen(failure->path), path, sizeof path);
    progress_bar_interrupt();
    fprintf(stderr, "pkgtool: %s: %s\n", path, failure->reason);
  }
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
  // The target may itself be a link the user chose; only what lies below it
  // is guarded against links.
  struct stat target_st;
  if ((platform_make_dir(target) != 0 && (stat(target, &target_st) != 0 || !S_ISDIR(target_st.st_mode))) ||
      access(target, W_OK | X_OK) != 0) {
    fprintf(stderr, "pkgtool: cannot write into %s: %s\n", target, strerror(errno));
    return EXIT_NOT_WRITTEN;
  }
  struct stat st;
  const bool long_work = stat(package, &st) == 0 && st.st_size >= LONG_EXTRACTION;
  progress_bar_start("extract", 100, long_work ? 0 : 101);
  const int not_written = extract_tree(target, package, info.tree_offset, extract_progress, nullptr);
  progress_bar_end();
  if (not_written > 0) {
    fprintf(stderr, "pkgtool: %d records of %s were not written into %s (each is named above)\n",
            not_written, package, target);
    return EXIT_NOT_WRITTEN;
  }
  return EXIT_OK;
}

static int command_script(int argc, char** argv) {
  if (wants_help(argc, argv)) {
    fputs(SCRIPT_HELP, stdout);
    return EXIT_OK;
  }
  if (argc != 1) return usage_error("script takes one PACKAGE", SCRIPT_HELP);
  PACKAGE_INFO info;
  const int status = verify_package(argv[0], &info, true);
  if (status != EXIT_OK) return status;
  if (info.script_length > 0) fwrite(info.script, 1, info.script_length, stdout);
  package_info_free(&info);
  return fflush(stdout) == 0 ? EXIT_OK : EXIT_NOT_WRITTEN;
}

static int command_pack(int argc, char** argv) {
  if (wants_help(argc, argv)) {
    fputs(PACK_HELP, stdout);
    return EXIT_OK;
  }
  PACK_OPTIONS options = {nullptr, nullptr, nullptr, nullptr, DEFAULT_LEVEL, false};
  for (int i = 0; i < argc; i++) {
    const char* arg = argv[i];
    const bool has_value = i + 1 < argc;
    const bool takes_value = strcmp(arg, "--level") == 0 || strcmp(arg, "--stub") == 0 ||
                             strcmp(arg, "--script") == 0 || strcmp(arg, "--tree") == 0 ||
                             strcmp(arg, "-o") == 0 || strcmp(arg, "--output") == 0;
    if (takes_value && !has_value)
      return usage_error((std::string(arg) + " needs a value").c_str(), PACK_HELP);
    if (strcmp(arg, "--store") == 0) {
      options.level = PACKAGE_STORE;
    } else if (strcmp(arg, "--strict") == 0) {
      options.strict = true;
    } else if (strcmp(arg, "--level") == 0) {
      char* end = nullptr;
      const long level = strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || level < 0 || level > 9)
        return usage_error("--level takes a number from 0 to 9", PACK_HELP);
      options.level = static_cast<int>(level);
    } else if (strcmp(arg, "--stub") == 0) {
      options.stub_path = argv[++i];
    } else if (strcmp(arg, "--script") == 0) {
      options.script_path = argv[++i];
    } else if (strcmp(arg, "--tree") == 0) {
      options.tree_path = argv[++i];
    } else if (strcmp(arg, "-o") == 0 || strcmp(arg, "--output") == 0) {
      options.output_path = argv[++i];
    } else {
      return usage_error((std::string("unknown option ") + arg).c_str(), PACK_HELP);
    }
  }
  std::string missing;
  if (!options.stub_path) missing += " --stub";
  if (!options.script_path) missing += " --script";
  if (!options.tree_path) missing += " --tree";
  if (!options.output_path) missing += " -o";
  if (!missing.empty())
    return usage_error(("pack needs --stub, --script, --tree and -o; missing:" + missing).c_str(),
                       PACK_HELP);
  return pack_package(&options) == 0 ? EXIT_OK : EXIT_PACK_FAILED;
}

struct COMMAND {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* help;
};

static const COMMAND COMMANDS[] = {
    {"pack", command_pack, PACK_HELP},          {"list", command_list, LIST_HELP},
    {"verify", command_verify, VERIFY_HELP},    {"extract", command_extract, EXTRACT_HELP},
    {"script", command_script, SCRIPT_HELP},
};

static const COMMAND* find_command(const char* name) {
  for (const COMMAND& command : COMMANDS)
    if (strcmp(command.name, name) == 0) return &command;
  return nullptr;
}

// Edit distance (insertions, deletions, substitutions, swaps of neighbours).
static size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    for (size_t j = 1; j <= b.size(); j++) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

static int unknown_command(const char* name) {
  const COMMAND* nearest = nullptr;
  size_t best = 3;  // suggest only what is at most two edits away
  for (const COMMAND& command : COMMANDS) {
    const size_t d = distance(name, command.name);
    if (d < best) {
      best = d;
      nearest = &command;
    }
  }
  std::string message = std::string("unknown command ") + name;
  if (nearest) message += std::string("; did you mean ") + nearest->name + "?";
  return usage_error(message.c_str(), USAGE);
}

int main(int argc, char** argv) {
  // Past a file-size limit a write then fails with EFBIG and is reported,
  // instead of the signal ending pkgtool half way through a file.
  signal(SIGXFSZ, SIG_IGN);
  // Letter case of non-ASCII names is folded by the C library's tables.
  setlocale(LC_CTYPE, "C.UTF-8");
  if (argc < 2) return usage_error("no command", USAGE);
  const char* command = argv[1];
  if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0 ||
      (strcmp(command, "help") == 0 && argc == 2)) {
    fputs(USAGE, stdout);
    return EXIT_OK;
  }
  if (strcmp(command, "--version") == 0) {
    printf(VERSION, STUB_SIZE);
    return EXIT_OK;
  }
  if (strcmp(command, "help") == 0) {
    const COMMAND* about = find_command(argv[2]);
    if (!about) return unknown_command(argv[2]);
    fputs(about->help, stdout);
    return EXIT_OK;
  }
  const COMMAND* chosen = find_command(command);
  if (!chosen) return unknown_command(command);
  return chosen->run(argc - 2, argv + 2);
}
