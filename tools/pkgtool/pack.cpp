#include "pack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <zlib.h>

#include "package.h"
#include "package_writer.h"
#include "progress_bar.h"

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
  std::string error;
};

}  // namespace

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

// Lists a directory depth-first into entries: each directory record before
// its contents, names in byte order so that packs are reproducible.
static void scan(Packer* packer, const std::string& dir) {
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
  for (const std::string& name : names) {
    if (!packer->error.empty()) return;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      fail(packer, "cannot read " + path + ": " + strerror(errno));
      return;
    }
    // The setup program would skip such a record; refuse it here instead of
    // writing a package that silently lacks the file.
    if (!tree_name_is_safe(name.c_str(), name.size())) {
      fail(packer, "cannot pack " + path +
                       ": the name is over 510 bytes, only dots and spaces, or holds \\, : or a control character");
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      packer->entries.push_back({true, false, name, path, time_of(st), 0});
      scan(packer, path);
      packer->entries.push_back({false, true, "", "", {}, 0});
    } else if (S_ISREG(st.st_mode)) {
      packer->entries.push_back({false, false, name, path, time_of(st), static_cast<uint64_t>(st.st_size)});
      packer->total_bytes += static_cast<uint64_t>(st.st_size);
    } else {
      fprintf(stderr, "pkgtool: skipping %s: not a regular file or directory\n", path.c_str());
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
  if (package_out_begin(&out, packer->options->output_path, stub.data(), stub.size()) != 0) {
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

int pack_package(const PACK_OPTIONS* options) {
  Packer packer;
  packer.options = options;
  std::vector<uint8_t> stub, script;
  struct stat st;
  if (read_all(&packer, options->stub_path, &stub) && stub.size() != STUB_SIZE)
    fail(&packer, std::string("stub ") + options->stub_path + " is " + std::to_string(stub.size()) +
                      " bytes; a stub is exactly " + std::to_string(STUB_SIZE) + " bytes");
  if (packer.error.empty()) read_all(&packer, options->script_path, &script);
  if (packer.error.empty() && (stat(options->tree_path, &st) != 0 || !S_ISDIR(st.st_mode)))
    fail(&packer, std::string("tree ") + options->tree_path + " is not a directory");
  if (packer.error.empty()) scan(&packer, options->tree_path);
  if (!packer.error.empty()) {
    fprintf(stderr, "pkgtool: %s\n", packer.error.c_str());
    return 1;
  }
  if (script.size() > INT32_MAX / 2) {
    fprintf(stderr, "pkgtool: script %s is too large\n", options->script_path);
    return 1;
  }

  const std::string data_path = std::string(options->output_path) + ".data-part";
  packer.data = fopen(data_path.c_str(), "w+b");
  if (!packer.data) {
    fprintf(stderr, "pkgtool: cannot write %s: %s\n", data_path.c_str(), strerror(errno));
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

  GROW_BUFFER blocks;
  grow_buffer_init(&blocks, 1024);
  if (packer.error.empty() &&
      (block_frame(&blocks, script.data(), static_cast<uint32_t>(script.size()), options->level) != 0 ||
       block_frame(&blocks, tree.data, static_cast<uint32_t>(tree.length), options->level) != 0))
    fail(&packer, "out of memory while framing the blocks");
  if (packer.error.empty()) assemble(&packer, stub, &blocks);
  grow_buffer_free(&blocks);
  grow_buffer_free(&tree);
  fclose(packer.data);
  remove(data_path.c_str());
  if (!packer.error.empty()) {
    remove(options->output_path);
    fprintf(stderr, "pkgtool: %s\n", packer.error.c_str());
    return 1;
  }
  return 0;
}
