#include "pack.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <map>
#include <set>

#include <zlib.h>

#include "package.h"
#include "package_writer.h"
#include "pack_names.h"
#include "progress_bar.h"
#include "script_check.h"

// Packs smaller than this finish before a bar would be read.
static const uint64_t LONG_WORK = 8u << 20;
static const size_t COPY_CHUNK = 64 * 1024;

namespace {

// One file or directory of the source tree, in the order of the tree block.
struct SourceEntry {
  bool directory;
  bool up;            // closes the directory opened last
  std::string name;
  std::string path;   // on disk
  PACKAGE_TIME time;
  uint64_t size;
};

struct Packer {
  const PACK_OPTIONS* options;
  std::vector<SourceEntry> entries;
  uint64_t total_bytes = 0;
  uint64_t done_bytes = 0;
  FILE* data = nullptr;      // the data area, built in a side file
  uint64_t data_end = 0;
  unsigned files = 0;
  unsigned directories = 0;
  std::set<std::string> relative_files;  // package paths of the files
  std::vector<std::string> refused;      // one line per path that cannot be packed
  std::string error;
};

}  // namespace

// Paths of the files this process is writing, for the signal handler: an
// interrupted pack removes them and leaves an existing output alone.
static char temporary_output[PATH_MAX + 64];
static char temporary_data[PATH_MAX + 64];

static void fail(Packer* packer, const std::string& what) {
  if (packer->error.empty()) packer->error = what;
}

static PACKAGE_TIME time_of(const struct stat& st) {
  struct tm utc;
  const time_t seconds = st.st_mtim.tv_sec;
  PACKAGE_TIME time = {1980, 1, 1, 0, 0, 0, 0};
  if (!gmtime_r(&seconds, &utc) || utc.tm_year + 1900 < 1601 || utc.tm_year + 1900 > 30827)
    return time;
  time.year = static_cast<uint16_t>(utc.tm_year + 1900);
  time.month = static_cast<int8_t>(utc.tm_mon + 1);
  time.day = static_cast<int8_t>(utc.tm_mday);
  time.hour = static_cast<int8_t>(utc.tm_hour);
  time.minute = static_cast<int8_t>(utc.tm_min);
  time.second = static_cast<int8_t>(utc.tm_sec > 59 ? 59 : utc.tm_sec);
  time.hundredths = static_cast<int8_t>(st.st_mtim.tv_nsec / 10000000);
  return time;
}

static void refuse(Packer* packer, const std::string& path, const std::string& rule) {
  packer->refused.push_back("cannot pack " + path + ": " + rule);
}

// Lists a directory depth-first into entries: each directory record before
// its contents, names in byte order so that packs are reproducible. A name
// the setup program could not install is noted in refused and the scan goes
// on, so that every offending path is named at once.
static void scan(Packer* packer, const std::string& dir, const std::string& relative) {
  DIR* handle = opendir(dir.c_str());
  if (!handle) {
    fail(packer, "cannot read directory " + dir + ": " + strerror(errno));
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(handle)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  closedir(handle);
  std::sort(names.begin(), names.end());
  std::map<std::wstring, std::string> seen;  // folded name -> first name
  for (const std::string& name : names) {
    if (!packer->error.empty()) return;
    const std::string path = dir + "/" + name;
    const std::string inside = relative.empty() ? name : relative + "\\" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      fail(packer, "cannot read " + path + ": " + strerror(errno));
      return;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      fprintf(stderr, "pkgtool: skipping %s: not a regular file or directory\n", path.c_str());
      continue;
    }
    // The setup program would skip or mangle such a record; refuse it here
    // instead of writing a package that silently lacks the file.
    const char* problem = pack_name_problem(name);
    if (problem) refuse(packer, path, problem);
    if (!problem && inside.size() + 1 > TREE_PATH_MAX)
      refuse(packer, path,
             "its path inside the package is " + std::to_string(inside.size()) +
                 " bytes; readers accept at most " + std::to_string(TREE_PATH_MAX - 1));
    if (!problem) {
      const auto twin = seen.emplace(pack_folded_name(name), name);
      if (!twin.second)
        refuse(packer, path,
               "differs from " + twin.first->second +
                   " only in letter case, and Windows holds only one of them in a folder");
    }
    if (S_ISDIR(st.st_mode)) {
      packer->entries.push_back({true, false, name, path, time_of(st), 0});
      scan(packer, path, inside);
      packer->entries.push_back({false, true, "", "", {}, 0});
      packer->directories++;
    } else {
      packer->entries.push_back({false, false, name, path, time_of(st), static_cast<uint64_t>(st.st_size)});
      packer->total_bytes += static_cast<uint64_t>(st.st_size);
      packer->files++;
      packer->relative_files.insert(inside);
    }
  }
}

static bool data_write(Packer* packer, const void* bytes, size_t n) {
  if (fwrite(bytes, 1, n, packer->data) != n) {
    fail(packer, std::string("cannot write the data area: ") + strerror(errno));
    return false;
  }
  return true;
}

// Copies the file as it is to the data area; returns the bytes written.
static uint64_t store_file(Packer* packer, FILE* in) {
  std::vector<unsigned char> chunk(COPY_CHUNK);
  uint64_t written = 0;
  size_t got;
  while ((got = fread(chunk.data(), 1, chunk.size(), in)) > 0) {
    if (!data_write(packer, chunk.data(), got)) return written;
    written += got;
  }
  return written;
}

// Deflates the file into the data area; returns the stored size and sets
// *raw to the bytes read, or returns UINT64_MAX when deflating failed.
static uint64_t deflate_file(Packer* packer, FILE* in, uint64_t* raw) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (deflateInit2(&stream, packer->options->level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return UINT64_MAX;
  std::vector<unsigned char> input(COPY_CHUNK), output(COPY_CHUNK);
  uint64_t stored = 0;
  *raw = 0;
  int flush = Z_NO_FLUSH;
  do {
    const size_t got = fread(input.data(), 1, input.size(), in);
    *raw += got;
    flush = got < input.size() ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(got);
    do {
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      deflate(&stream, flush);
      const size_t have = output.size() - stream.avail_out;
      if (have > 0 && !data_write(packer, output.data(), have)) {
        deflateEnd(&stream);
        return UINT64_MAX;
      }
      stored += have;
    } while (stream.avail_out == 0);
    // Past the size it would have stored, deflating is wasted: stop early.
    if (*raw > 0 && stored >= *raw + (1u << 20)) break;
    progress_bar_update(packer->done_bytes + *raw);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return flush == Z_FINISH ? stored : UINT64_MAX;
}

// Appends one file's stored bytes to the data area: deflated when that is
// smaller, as it is otherwise. Returns false on failure.
static bool add_file(Packer* packer, const SourceEntry& entry, uint32_t* flags,
                     uint32_t* stored_size, uint32_t* offset) {
  FILE* in = fopen(entry.path.c_str(), "rb");
  if (!in) {
    fail(packer, "cannot read " + entry.path + ": " + strerror(errno));
    return false;
  }
  *flags = 0;
  *offset = static_cast<uint32_t>(packer->data_end);
  uint64_t stored = 0;
  bool deflated = false;
  if (packer->options->level != PACKAGE_STORE && entry.size > 0) {
    uint64_t raw = 0;
    stored = deflate_file(packer, in, &raw);
    deflated = stored != UINT64_MAX && stored < raw;
    if (!packer->error.empty()) {
      fclose(in);
      return false;
    }
  }
  if (!deflated) {
    // Overwrite whatever the attempt left behind; data_end marks the real end.
    if (fseeko(packer->data, static_cast<off_t>(packer->data_end), SEEK_SET) != 0 ||
        fseek(in, 0, SEEK_SET) != 0) {
      fail(packer, "cannot rewind " + entry.path);
      fclose(in);
      return false;
    }
    stored = store_file(packer, in);
  }
  const bool read_failed = ferror(in);
  fclose(in);
  if (read_failed) fail(packer, "cannot read " + entry.path);
  if (!packer->error.empty()) return false;
  if (packer->data_end + stored > UINT32_MAX) {
    fail(packer, "the files do not fit in one package (data area over 4 GiB)");
    return false;
  }
  packer->data_end += stored;
  if (fseeko(packer->data, static_cast<off_t>(packer->data_end), SEEK_SET) != 0) {
    fail(packer, "cannot seek in the data area");
    return false;
  }
  *flags = deflated ? FILE_DEFLATED : 0;
  *stored_size = static_cast<uint32_t>(stored);
  packer->done_bytes += entry.size;
  progress_bar_update(packer->done_bytes);
  return true;
}

// Reads a whole file into bytes; returns false with the error set.
static bool read_all(Packer* packer, const char* path, std::vector<uint8_t>* bytes) {
  FILE* in = fopen(path, "rb");
  if (!in) {
    fail(packer, std::string("cannot read ") + path + ": " + strerror(errno));
    return false;
  }
  uint8_t chunk[COPY_CHUNK];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  const bool failed = ferror(in);
  fclose(in);
  if (failed) fail(packer, std::string("cannot read ") + path);
  return !failed;
}

// Writes stub, digest, both blocks, the data-area length and the data area.
static bool assemble(Packer* packer, const std::vector<uint8_t>& stub,
                     const GROW_BUFFER* blocks) {
  PACKAGE_OUT out;
  if (package_out_begin(&out, temporary_output, stub.data(), stub.size()) != 0) {
    fail(packer, std::string("cannot write ") + packer->options->output_path + ": " + strerror(errno));
    return false;
  }
  uint8_t length[4];
  for (int i = 0; i < 4; i++) length[i] = static_cast<uint8_t>(packer->data_end >> (8 * i));
  package_out_write(&out, blocks->data, static_cast<size_t>(blocks->length));
  package_out_write(&out, length, sizeof length);
  rewind(packer->data);
  std::vector<unsigned char> chunk(COPY_CHUNK);
  uint64_t left = packer->data_end;
  while (left > 0 && out.failed == 0) {
    const size_t want = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
    if (fread(chunk.data(), 1, want, packer->data) != want) {
      fail(packer, "cannot read back the data area");
      package_out_abandon(&out);
      return false;
    }
    package_out_write(&out, chunk.data(), want);
    left -= want;
  }
  if (package_out_finish(&out) != 0) {
    fail(packer, std::string("cannot write ") + packer->options->output_path);
    return false;
  }
  return true;
}

static void remove_temporaries_and_die(int signal_number) {
  if (temporary_output[0]) unlink(temporary_output);
  if (temporary_data[0]) unlink(temporary_data);
  progress_bar_end_from_signal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

static void watch_interruptions(bool on) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on ? remove_temporaries_and_die : SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

// Creates an empty temporary file beside path ("DIR/.NAME.KIND-XXXXXX") and
// stores its name in out; returns false with errno set.
static bool make_temporary(const std::string& path, const char* kind, char* out, size_t capacity) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string pattern = dir + "." + name + "." + kind + "-XXXXXX";
  if (pattern.size() + 1 > capacity) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(out, pattern.c_str(), pattern.size() + 1);
  const int fd = mkstemp(out);
  if (fd < 0) {
    out[0] = '\0';
    return false;
  }
  close(fd);
  return true;
}

static bool same_file(const struct stat& a, const char* path) {
  struct stat b;
  return stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The directory that will hold path, resolved; empty when it does not exist.
static std::string resolved_parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  char resolved[PATH_MAX];
  return realpath(dir.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Refuses an output that would destroy an input or be packed into itself,
// before any work is done; returns the complaint, or empty.
static std::string output_problem(const PACK_OPTIONS* options) {
  const std::string output = options->output_path;
  struct stat st;
  if (stat(output.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return "-o " + output + " is a directory; name the file to write, for example " + output +
             "/setup.exe";
    if (same_file(st, options->stub_path))
      return "-o " + output + " is the stub given with --stub; writing it would destroy the stub";
    if (same_file(st, options->script_path))
      return "-o " + output + " is the script given with --script; writing it would destroy the script";
  }
  char tree[PATH_MAX];
  const std::string parent = resolved_parent(output);
  if (!parent.empty() && realpath(options->tree_path, tree)) {
    const std::string root = std::string(tree) + "/";
    if ((parent + "/").compare(0, root.size(), root) == 0)
      return "-o " + output + " lies inside the tree being packed (" + options->tree_path +
             "); the package would carry its own previous copy. Write it outside the tree";
  }
  return std::string();
}

// Prints the script's findings; returns false when one of them is an error
// (or a warning under --strict).
static bool report_script(const PACK_OPTIONS* options, const std::vector<uint8_t>& script,
                          const Packer& packer) {
  bool fatal = false;
  for (const SCRIPT_FINDING& f : script_check(script, packer.relative_files)) {
    const bool error = f.error || options->strict;
    fatal = fatal || error;
    if (f.line > 0)
      fprintf(stderr, "pkgtool: %s:%u: %s: %s\n", options->script_path, f.line,
              error ? "error" : "warning", f.text.c_str());
    else
      fprintf(stderr, "pkgtool: %s: %s: %s\n", options->script_path, error ? "error" : "warning",
              f.text.c_str());
  }
  return !fatal;
}

static double seconds_since(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

int pack_package(const PACK_OPTIONS* options) {
  struct timespec started;
  clock_gettime(CLOCK_MONOTONIC, &started);
  const std::string complaint = output_problem(options);
  if (!complaint.empty()) {
    fprintf(stderr, "pkgtool: %s\n", complaint.c_str());
    return 1;
  }
  Packer packer;
  packer.options = options;
  std::vector<uint8_t> stub, script;
  struct stat st;
  if (read_all(&packer, options->stub_path, &stub) && stub.size() != STUB_SIZE)
    fail(&packer, std::string("stub ") + options->stub_path + " is " + std::to_string(stub.size()) +
                      " bytes; a stub is exactly " + std::to_string(STUB_SIZE) + " bytes");
  if (packer.error.empty()) read_all(&packer, options->script_path, &script);
  if (packer.error.empty() && script.size() > PACKAGE_SCRIPT_MAX)
    fail(&packer, std::string("script ") + options->script_path + " is " +
                      std::to_string(script.size()) + " bytes; the setup program reads at most " +
                      std::to_string(PACKAGE_SCRIPT_MAX));
  if (packer.error.empty() && (stat(options->tree_path, &st) != 0 || !S_ISDIR(st.st_mode)))
    fail(&packer, std::string("tree ") + options->tree_path + " is not a directory");
  if (packer.error.empty()) scan(&packer, options->tree_path, "");
  if (!packer.error.empty()) {
    fprintf(stderr, "pkgtool: %s\n", packer.error.c_str());
    return 1;
  }
  for (const std::string& line : packer.refused) fprintf(stderr, "pkgtool: %s\n", line.c_str());
  const bool script_ok = report_script(options, script, packer);
  if (!packer.refused.empty() || !script_ok) {
    if (!packer.refused.empty())
      fprintf(stderr, "pkgtool: %zu paths cannot be installed; rename them and pack again\n",
              packer.refused.size());
    if (!script_ok) fprintf(stderr, "pkgtool: mend the script and pack again\n");
    return 1;
  }

  watch_interruptions(true);
  if (!make_temporary(options->output_path, "data", temporary_data, sizeof temporary_data) ||
      !make_temporary(options->output_path, "part", temporary_output, sizeof temporary_output)) {
    fprintf(stderr, "pkgtool: cannot write beside %s: %s\n", options->output_path, strerror(errno));
    if (temporary_data[0]) unlink(temporary_data);
    temporary_data[0] = '\0';
    watch_interruptions(false);
    return 1;
  }
  packer.data = fopen(temporary_data, "w+b");
  if (!packer.data) {
    fprintf(stderr, "pkgtool: cannot write %s: %s\n", temporary_data, strerror(errno));
    unlink(temporary_data);
    unlink(temporary_output);
    temporary_data[0] = temporary_output[0] = '\0';
    watch_interruptions(false);
    return 1;
  }
  GROW_BUFFER tree;
  grow_buffer_init(&tree, 1024);
  progress_bar_start("pack", packer.total_bytes, LONG_WORK);
  int failed = 0;
  for (const SourceEntry& entry : packer.entries) {
    if (entry.up) {
      failed |= tree_add_tag(&tree, TREE_UP);
    } else if (entry.directory) {
      failed |= tree_add_dir(&tree, entry.name.c_str());
    } else {
      uint32_t flags = 0, stored_size = 0, offset = 0;
      if (!add_file(&packer, entry, &flags, &stored_size, &offset)) break;
      failed |= tree_add_file(&tree, entry.name.c_str(), flags, &entry.time, stored_size, offset);
    }
  }
  failed |= tree_add_tag(&tree, TREE_END);
  progress_bar_end();
  if (failed) fail(&packer, "out of memory while building the tree");
  if (packer.error.empty() && static_cast<uint32_t>(tree.length) > PACKAGE_TREE_MAX)
    fail(&packer, "the tree has too many entries: its block would be " + std::to_string(tree.length) +
                      " bytes, and the setup program reads at most " + std::to_string(PACKAGE_TREE_MAX));

  GROW_BUFFER blocks;
  grow_buffer_init(&blocks, 1024);
  if (packer.error.empty() &&
      (block_frame(&blocks, script.data(), static_cast<uint32_t>(script.size()), options->level) != 0 ||
       block_frame(&blocks, tree.data, static_cast<uint32_t>(tree.length), options->level) != 0))
    fail(&packer, "out of memory while framing the blocks");
  if (packer.error.empty()) assemble(&packer, stub, &blocks);
  const uint64_t header_bytes = static_cast<uint64_t>(blocks.length);
  grow_buffer_free(&blocks);
  grow_buffer_free(&tree);
  fclose(packer.data);
  unlink(temporary_data);
  temporary_data[0] = '\0';
  if (packer.error.empty() && rename(temporary_output, options->output_path) != 0)
    fail(&packer, std::string("cannot put ") + options->output_path + " in place: " + strerror(errno));
  if (!packer.error.empty()) unlink(temporary_output);
  temporary_output[0] = '\0';
  watch_interruptions(false);
  if (!packer.error.empty()) {
    fprintf(stderr, "pkgtool: %s\n", packer.error.c_str());
    return 1;
  }
  const uint64_t out_bytes = header_bytes + 4 + packer.data_end;
  const double ratio = packer.total_bytes > 0 ? 100.0 * static_cast<double>(out_bytes) /
                                                    static_cast<double>(packer.total_bytes)
                                              : 100.0;
  printf("packed %u files in %u directories: %" PRIu64 " bytes in, %" PRIu64
         " bytes out (%.1f%%, stub not counted) in %.2f s -> %s\n",
         packer.files, packer.directories, packer.total_bytes, out_bytes, ratio,
         seconds_since(started), options->output_path);
  return 0;
}
