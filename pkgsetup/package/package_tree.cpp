#include "package_tree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "block_inflate.h"
#include "package.h"

static const size_t CHUNK = 4096;

void tree_reader_init(TREE_READER* reader, const uint8_t* tree, uint32_t length) {
  reader->tree = tree;
  reader->length = tree ? length : 0;
  reader->position = 0;
}

void package_time_decode(const uint8_t* bytes, PACKAGE_TIME* time) {
  time->year = package_u16(bytes);
  time->month = static_cast<int8_t>(bytes[2]);
  time->day = static_cast<int8_t>(bytes[3]);
  time->hour = static_cast<int8_t>(bytes[4]);
  time->minute = static_cast<int8_t>(bytes[5]);
  time->second = static_cast<int8_t>(bytes[6]);
  time->hundredths = static_cast<int8_t>(bytes[7]);
}

// Takes n bytes at the reading position; null when fewer are left.
static const uint8_t* take(TREE_READER* reader, uint32_t n) {
  if (reader->length - reader->position < n) return nullptr;
  const uint8_t* at = reader->tree + reader->position;
  reader->position += n;
  return at;
}

int tree_read_record(TREE_READER* reader, TREE_RECORD* record) {
  const uint8_t* tag = take(reader, 1);
  if (!tag) return 0;
  memset(record, 0, sizeof *record);
  record->tag = *tag;
  if (record->tag == TREE_END || record->tag == TREE_UP) return 1;

  const uint8_t* name = reader->tree + reader->position;
  const uint32_t left = reader->length - reader->position;
  const void* nul = memchr(name, 0, left);
  if (!nul) return 0;
  record->name = reinterpret_cast<const char*>(name);
  record->name_length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - name);
  take(reader, static_cast<uint32_t>(record->name_length + 1));

  const uint8_t* word = take(reader, 4);
  if (!word) return 0;
  record->word = package_u32(word);
  if (record->tag != TREE_FILE) return 1;

  const uint8_t* time = take(reader, PACKAGE_TIME_SIZE);
  const uint8_t* size = time ? take(reader, 4) : nullptr;
  if (!size) return 0;
  package_time_decode(time, &record->time);
  record->stored_size = package_u32(size);
  // An empty file has no offset field: the next record follows directly.
  if (record->stored_size != 0) {
    const uint8_t* offset = take(reader, 4);
    if (!offset) return 0;
    record->offset = package_u32(offset);
  }
  return 1;
}

bool tree_name_is_safe(const char* name, size_t length) {
  if (length == 0 || length > TREE_NAME_MAX) return false;
  // Only dots and spaces: besides "." and "..", Windows trims trailing dots
  // and spaces from path components, so ".. " or "..." could act as one.
  bool dots_and_spaces = true;
  for (size_t i = 0; i < length; i++) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':') return false;
    if (c != '.' && c != ' ') dots_and_spaces = false;
  }
  return !dots_and_spaces;
}

// Appends "\name" (or "name" at the top) to path; returns the new length,
// or 0 when it would not fit.
static size_t append_name(char* path, size_t length, const TREE_RECORD* record) {
  const size_t separator = length > 0 ? 1 : 0;
  if (length + separator + record->name_length + 1 > TREE_PATH_MAX) return 0;
  if (separator) path[length] = '\\';
  memcpy(path + length + separator, record->name, record->name_length + 1);
  return length + separator + record->name_length;
}

void tree_walk(const uint8_t* tree, uint32_t length, TREE_VISITOR visit, void* context) {
  TREE_READER reader;
  tree_reader_init(&reader, tree, length);
  char path[TREE_PATH_MAX];
  path[0] = '\0';
  size_t path_length = 0;
  // Every open directory adds at least two bytes to the path, so the path
  // limit bounds the depth; levels below a skipped directory are only counted.
  size_t open_lengths[TREE_PATH_MAX / 2];
  size_t depth = 0;
  uint32_t skipped_depth = 0;
  TREE_RECORD record;
  while (tree_read_record(&reader, &record)) {
    if (record.tag == TREE_END || record.tag == TREE_UP) {
      if (skipped_depth > 0) {
        skipped_depth--;
      } else {
        if (depth == 0) return;
        path_length = open_lengths[--depth];
        path[path_length] = '\0';
      }
      continue;
    }
    if (record.tag != TREE_DIR && record.tag != TREE_FILE) continue;

    size_t longer = 0;
    if (skipped_depth == 0 && tree_name_is_safe(record.name, record.name_length))
      longer = append_name(path, path_length, &record);
    if (longer == 0) {
      if (record.tag == TREE_DIR) skipped_depth++;
      if (visit(context, &record, nullptr) != 0) return;
      continue;
    }
    const int stop = visit(context, &record, path);
    if (record.tag == TREE_DIR) {
      open_lengths[depth++] = path_length;
      path_length = longer;
    } else {
      path[path_length] = '\0';
    }
    if (stop != 0) return;
  }
}

int set_file_time(const PACKAGE_TIME* time, const char* path) {
  PLATFORM_TIME calendar;
  calendar.year = time->year;
  calendar.month = time->month;
  calendar.day = time->day;
  calendar.hour = time->hour;
  calendar.minute = time->minute;
  calendar.second = time->second;
  calendar.milliseconds = time->hundredths * 10;
  return platform_set_file_time(path, &calendar);
}

// The package file and tree of one extraction call.
struct OPEN_PACKAGE {
  PLATFORM_FILE* file;
  uint8_t* tree;
  uint32_t tree_length;
  int64_t data_start;
  uint8_t input[CHUNK];
  uint8_t window[INFLATE_WINDOW_SIZE];
};

// Opens the package and reads its tree block and the data-area length
// behind it; returns 0, or -1 with nothing left open.
static int open_package(OPEN_PACKAGE* package, const char* package_path, int64_t tree_offset) {
  package->tree = nullptr;
  package->tree_length = 0;
  package->file = platform_open_read(package_path);
  if (!package->file) return -1;
  if (platform_seek(package->file, tree_offset) != 0 ||
      read_block(package->file, &package->tree, &package->tree_length) != 0) {
    platform_close(package->file);
    package->file = nullptr;
    return -1;
  }
  uint8_t data_length[4];
  platform_read(package->file, data_length, sizeof data_length);  // not used
  package->data_start = platform_tell(package->file);
  return 0;
}

static void close_package(OPEN_PACKAGE* package) {
  free(package->tree);
  package->tree = nullptr;
  platform_close(package->file);
  package->file = nullptr;
}

// Results of copying one file's contents.
enum COPY_RESULT {
  COPY_WHOLE = 0,
  COPY_WRITE_FAILED = -1,  // the output file could not take the bytes
  COPY_DATA_SHORT = 1,     // the stored bytes end early or do not expand
};

// Copies size stored bytes, in chunks of at most 4096.
static int copy_stored(OPEN_PACKAGE* package, uint32_t size, PLATFORM_FILE* out) {
  uint32_t left = size;
  while (left > 0) {
    const size_t want = left < CHUNK ? left : CHUNK;
    const size_t got = platform_read(package->file, package->input, want);
    if (got == 0) return COPY_DATA_SHORT;
    if (platform_write(out, package->input, got) != 0) return COPY_WRITE_FAILED;
    left -= static_cast<uint32_t>(got);
  }
  return COPY_WHOLE;
}

// Writes the waiting window bytes and empties the window; returns 0 or -1.
static int flush_window(OPEN_PACKAGE* package, int* produced, PLATFORM_FILE* out) {
  if (*produced == 0) return 0;
  const int failed = platform_write(out, package->window, static_cast<size_t>(*produced));
  *produced = 0;
  return failed;
}

// Expands size stored bytes through the 4096-byte window, following the
// streaming protocol: feed every chunk until used up or the stream ends,
// then drain the window with empty steps while it keeps filling. A failed
// write stops the expansion.
static int copy_deflated(OPEN_PACKAGE* package, uint32_t size, PLATFORM_FILE* out) {
  INFLATE_STREAM stream;
  int produced = 0;
  if (inflate_stream_init(&produced, &stream, package->window) != 0) return COPY_DATA_SHORT;
  uint32_t left = size;
  bool ended = false;
  bool stream_end = false;
  int failed = 0;
  while (left > 0 && !ended) {
    const size_t want = left < CHUNK ? left : CHUNK;
    const size_t got = platform_read(package->file, package->input, want);
    if (got == 0) break;
    left -= static_cast<uint32_t>(got);
    int used = 0;
    const int chunk = static_cast<int>(got);
    while (used < chunk) {
      const int offered = chunk - used;
      const int result = inflate_stream_step(offered, &stream, package->input + used);
      const bool made_output = produced > 0;
      failed = flush_window(package, &produced, out);
      if (failed || result < 0 || result > offered) {
        stream_end = !failed && result > offered;
        ended = true;
        break;
      }
      // Neither input taken nor output made: zlib cannot go on with this
      // input, and asking again would loop for ever.
      if (result == 0 && !made_output) {
        ended = true;
        break;
      }
      used += result;
    }
  }
  if (!ended && left == 0) {
    for (;;) {
      const int result = inflate_stream_step(0, &stream, nullptr);
      const bool window_full = produced == INFLATE_WINDOW_SIZE;
      failed = flush_window(package, &produced, out);
      stream_end = !failed && result > 0;
      if (failed || result != 0 || !window_full) break;
    }
  }
  inflate_stream_abandon(&stream);
  if (failed) return COPY_WRITE_FAILED;
  return stream_end ? COPY_WHOLE : COPY_DATA_SHORT;
}

// Writes one file record's contents to out; returns a COPY_RESULT.
static int write_contents(OPEN_PACKAGE* package, const TREE_RECORD* record,
                          PLATFORM_FILE* out) {
  if (record->stored_size == 0) return COPY_WHOLE;
  // 64-bit: data start plus a 32-bit offset cannot wrap.
  if (platform_seek(package->file, package->data_start + record->offset) != 0)
    return COPY_DATA_SHORT;
  if (record->word & FILE_DEFLATED) return copy_deflated(package, record->stored_size, out);
  return copy_stored(package, record->stored_size, out);
}

// Creates output_path and writes the record's contents and time into it.
// Returns null when the file was written whole, else why not (in reason).
// A file cut short by a failed write, flush or close is removed, so that no
// partial file passes for an installed one; a file whose stored bytes end
// early keeps what they gave, as the setup program always did, but is
// reported all the same.
static const char* write_file_record(OPEN_PACKAGE* package, const TREE_RECORD* record,
                                     const char* output_path, char* reason, size_t capacity) {
  PLATFORM_FILE* out = platform_create_write(output_path);
  if (!out) {
    snprintf(reason, capacity, "cannot be created (%s)", platform_error_text());
    return reason;
  }
  int copied = write_contents(package, record, out);
  if (copied == COPY_WRITE_FAILED)
    snprintf(reason, capacity, "not written whole (%s)", platform_error_text());
  if (platform_close(out) != 0 && copied != COPY_WRITE_FAILED) {
    copied = COPY_WRITE_FAILED;
    snprintf(reason, capacity, "not written whole (%s)", platform_error_text());
  }
  if (copied == COPY_WRITE_FAILED) {
    platform_remove(output_path);
    return reason;
  }
  set_file_time(&record->time, output_path);
  if (copied == COPY_DATA_SHORT) {
    snprintf(reason, capacity, "cut short: its stored bytes end early or do not expand");
    return reason;
  }
  return nullptr;
}

struct TREE_EXTRACTION {
  OPEN_PACKAGE* package;
  const char* target;
  bool output;
  EXTRACT_PROGRESS progress;
  void* context;
  uint64_t running;
  uint64_t grand;
  int not_written;
  // The package path of a directory that is not entered, with its
  // backslash; everything whose path starts with it is skipped. Depth-first
  // order means one at a time is enough: a later directory outside it
  // replaces it.
  char blocked[TREE_PATH_MAX + 1];
  size_t blocked_length;
};

static void report_failure(TREE_EXTRACTION* x, const char* path, const char* reason) {
  if (!x->output || !x->progress) return;
  EXTRACT_FAILURE failure = {path, reason};
  x->progress(x->context, PROGRESS_FAILED, reinterpret_cast<intptr_t>(&failure));
}

static bool is_blocked(const TREE_EXTRACTION* x, const char* path) {
  return x->blocked_length > 0 && strncmp(path, x->blocked, x->blocked_length) == 0;
}

static void block(TREE_EXTRACTION* x, const char* path) {
  const size_t length = strlen(path);
  memcpy(x->blocked, path, length);
  x->blocked[length] = '\\';
  x->blocked_length = length + 1;
}

// Why a directory of the tree cannot be entered, or null when it can.
static const char* directory_problem(const char* full) {
  switch (platform_path_kind(full)) {
    case PLATFORM_DIRECTORY:
      return nullptr;
    case PLATFORM_LINK:
      return "not entered: a link stands in its place";
    case PLATFORM_OTHER:
      return "not entered: a file stands in its place";
    case PLATFORM_MISSING:
      break;
  }
  return "not entered: it cannot be created";
}

static int extract_visit(void* context, const TREE_RECORD* record, const char* path) {
  TREE_EXTRACTION* x = static_cast<TREE_EXTRACTION*>(context);
  if (!path) {
    if (x->output && record->tag == TREE_FILE) {
      x->not_written++;
      char name[TREE_NAME_MAX + 1];
      const size_t length = record->name_length < TREE_NAME_MAX ? record->name_length : TREE_NAME_MAX;
      memcpy(name, record->name, length);
      name[length] = '\0';
      report_failure(x, name, "skipped: the name or path is unsafe or too long");
    }
    return 0;
  }
  if (is_blocked(x, path)) {
    if (record->tag == TREE_FILE) {
      x->running += record->stored_size;
      if (x->output) {
        x->not_written++;
        report_failure(x, path, "skipped: inside a directory that was not entered");
      }
    }
    return 0;
  }
  char full[PLATFORM_PATH_MAX];
  const bool joined = platform_join_path(full, sizeof full, x->target, path) >= 0;
  if (record->tag == TREE_DIR) {
    // Directories are all made in the counting pass, before any file; one
    // that is a link (or cannot be made) is not entered, in either pass, so
    // nothing is ever created through it.
    if (!x->output && joined) platform_make_dir(full);
    const char* problem = joined ? directory_problem(full) : "not entered: the path is too long";
    if (problem) {
      block(x, path);
      report_failure(x, path, problem);
    }
    return 0;
  }
  x->running += record->stored_size;
  if (!x->output) return 0;
  if (x->progress) {
    x->progress(x->context, PROGRESS_FILE, reinterpret_cast<intptr_t>(record->name));
    x->progress(x->context, PROGRESS_PERCENT, static_cast<intptr_t>(x->running * 100 / x->grand));
  }
  char reason[160];
  const char* failure = joined ? write_file_record(x->package, record, full, reason, sizeof reason)
                               : "cannot be created (the path is too long)";
  if (failure) {
    x->not_written++;
    report_failure(x, path, failure);
  }
  return 0;
}

int extract_tree(const char* target, const char* package_path, int64_t tree_offset,
                 EXTRACT_PROGRESS progress, void* context) {
  OPEN_PACKAGE* package = static_cast<OPEN_PACKAGE*>(malloc(sizeof(OPEN_PACKAGE)));
  if (!package) return 0;
  if (open_package(package, package_path, tree_offset) != 0) {
    free(package);
    return 0;
  }
  TREE_EXTRACTION x;
  x.package = package;
  x.target = target;
  x.progress = progress;
  x.context = context;
  x.not_written = 0;

  platform_make_dir(target);
  x.output = false;
  x.running = 0;
  x.blocked_length = 0;
  tree_walk(package->tree, package->tree_length, extract_visit, &x);

  x.grand = x.running + 1;
  x.output = true;
  x.running = 0;
  x.blocked_length = 0;
  tree_walk(package->tree, package->tree_length, extract_visit, &x);

  close_package(package);
  free(package);
  return x.not_written;
}

struct ONE_EXTRACTION {
  OPEN_PACKAGE* package;
  const char* relative;
  const char* output_path;
  int written;
};

static int extract_one_visit(void* context, const TREE_RECORD* record, const char* path) {
  ONE_EXTRACTION* x = static_cast<ONE_EXTRACTION*>(context);
  if (!path || record->tag != TREE_FILE || strcmp(path, x->relative) != 0) return 0;
  char reason[160];
  x->written = write_file_record(x->package, record, x->output_path, reason, sizeof reason) ? 0 : 1;
  return 1;
}

int extract_one(const char* package_path, int64_t tree_offset, const char* relative,
                const char* output_path) {
  OPEN_PACKAGE* package = static_cast<OPEN_PACKAGE*>(malloc(sizeof(OPEN_PACKAGE)));
  if (!package) return 0;
  if (open_package(package, package_path, tree_offset) != 0) {
    free(package);
    return 0;
  }
  ONE_EXTRACTION x = {package, relative, output_path, 0};
  tree_walk(package->tree, package->tree_length, extract_one_visit, &x);
  close_package(package);
  free(package);
  return x.written;
}
