#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "package.h"
#include "package_writer.h"
#include "sha1.h"

namespace fs = std::filesystem;

static fs::path native(const std::string& utf8) {
  return fs::u8path(utf8);
}

static int process_id() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
}

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  const fs::path base = fs::temp_directory_path() /
                        ("pkgtest-" + std::to_string(process_id()) + "-" +
                         std::to_string(counter++));
  fs::remove_all(base);
  fs::create_directories(base);
  path_ = base.u8string();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(native(path_), ignored);
}

std::string ScratchDir::at(const std::string& relative) const {
  return (native(path_) / native(relative)).make_preferred().u8string();
}

bool path_exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(native(path), ignored);
}

bool is_directory(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(native(path), ignored);
}

Bytes read_file(const std::string& path) {
  std::ifstream in(native(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(native(path), ignored))
    names.push_back(entry.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

int64_t file_write_time_ms(const std::string& path) {
#ifdef _WIN32
  const std::wstring wide = native(path).wstring();
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return INT64_MIN;
  FILETIME written;
  const BOOL ok = GetFileTime(handle, nullptr, nullptr, &written);
  CloseHandle(handle);
  if (!ok) return INT64_MIN;
  const int64_t ticks = (static_cast<int64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  return ticks / 10000 - 11644473600000LL;
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return INT64_MIN;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
#endif
}

int64_t utc_ms(const PACKAGE_TIME& time) {
  // Day count by the civil-from-days inverse, written out independently of
  // the platform layer's own conversion.
  int64_t days = 0;
  for (int y = 1970; y < time.year; y++) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
  static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = time.year % 4 == 0 && (time.year % 100 != 0 || time.year % 400 == 0);
  for (int m = 1; m < time.month; m++) days += month_days[m - 1] + (m == 2 && leap ? 1 : 0);
  days += time.day - 1;
  return ((days * 24 + time.hour) * 60 + time.minute) * 60000LL + time.second * 1000LL +
         time.hundredths * 10LL;
}

Bytes text_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes random_bytes(size_t n, uint32_t seed) {
  Bytes bytes(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes[i] = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

Bytes repetitive_bytes(size_t n) {
  static const char line[] = "power event 42: the UPS reports mains failure, shutting down\n";
  Bytes bytes(n);
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(line[i % (sizeof line - 1)] + (i / 4096) % 3);
  return bytes;
}

Bytes deflated(const Bytes& bytes, int level) {
  GROW_BUFFER out;
  grow_buffer_init(&out, 1024);
  Bytes result;
  if (deflate_raw(bytes.data(), static_cast<uint32_t>(bytes.size()), level, &out) == 0)
    result.assign(out.data, out.data + out.length);
  grow_buffer_free(&out);
  return result;
}

Bytes u32_bytes(uint32_t n) {
  return Bytes{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
               static_cast<uint8_t>(n >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

bool redigest(Bytes* file, const char* banner) {
  if (file->size() < PACKAGE_SCRIPT_OFFSET) return false;
  SHA1_STATE* state = sha1_begin();
  if (!state) return false;
  sha1_feed(state, banner, strlen(banner));
  sha1_feed(state, file->data(), STUB_SIZE);
  sha1_feed(state, file->data() + PACKAGE_SCRIPT_OFFSET, file->size() - PACKAGE_SCRIPT_OFFSET);
  return sha1_finish(state, file->data() + STUB_SIZE) == 0;
}

Bytes hand_framed(const Bytes& after_digest) {
  Bytes file = PackageBuilder::stub();
  file.resize(PACKAGE_SCRIPT_OFFSET, 0);
  file.insert(file.end(), after_digest.begin(), after_digest.end());
  redigest(&file, PACKAGE_BANNER);
  return file;
}

PACKAGE_TIME package_time(int year, int month, int day, int hour, int minute, int second,
                          int hundredths) {
  PACKAGE_TIME time;
  time.year = static_cast<uint16_t>(year);
  time.month = static_cast<int8_t>(month);
  time.day = static_cast<int8_t>(day);
  time.hour = static_cast<int8_t>(hour);
  time.minute = static_cast<int8_t>(minute);
  time.second = static_cast<int8_t>(second);
  time.hundredths = static_cast<int8_t>(hundredths);
  return time;
}

PackageBuilder::PackageBuilder()
    : script_(text_bytes("[locale]\nTitle\nLabel\nC:\\Target\nStart\nCancel\nWriting\n[]\n")),
      script_level_(PACKAGE_STORE),
      tree_level_(PACKAGE_STORE) {
  grow_buffer_init(&tree_, 1024);
}

PackageBuilder::~PackageBuilder() {
  grow_buffer_free(&tree_);
}

void PackageBuilder::dir(const std::string& name) {
  tree_add_dir(&tree_, name.c_str());
}

void PackageBuilder::up() {
  tree_add_tag(&tree_, TREE_UP);
}

void PackageBuilder::end() {
  tree_add_tag(&tree_, TREE_END);
}

void PackageBuilder::file(const std::string& name, const Bytes& contents, bool deflate,
                          const PACKAGE_TIME& time) {
  const Bytes stored = deflate ? deflated(contents, 9) : contents;
  const uint32_t offset = static_cast<uint32_t>(data_.size());
  data_.insert(data_.end(), stored.begin(), stored.end());
  tree_add_file(&tree_, name.c_str(), deflate ? FILE_DEFLATED : 0, &time,
                static_cast<uint32_t>(stored.size()), offset);
}

void PackageBuilder::file_record(const std::string& name, uint32_t flags, uint32_t stored_size,
                                 uint32_t offset, const PACKAGE_TIME& time) {
  // Written by hand so that names the writer refuses (too long) can be made.
  raw_tree(Bytes{TREE_FILE});
  raw_tree(text_bytes(name));
  raw_tree(Bytes{0});
  GROW_BUFFER fields;
  grow_buffer_init(&fields, 64);
  append_u32(&fields, flags);
  uint8_t time_bytes[PACKAGE_TIME_SIZE];
  package_time_encode(&time, time_bytes);
  grow_buffer_append(&fields, time_bytes, sizeof time_bytes);
  append_u32(&fields, stored_size);
  if (stored_size != 0) append_u32(&fields, offset);
  raw_tree(Bytes(fields.data, fields.data + fields.length));
  grow_buffer_free(&fields);
}

void PackageBuilder::raw_tree(const Bytes& bytes) {
  grow_buffer_append(&tree_, bytes.data(), static_cast<int32_t>(bytes.size()));
}

Bytes PackageBuilder::tree() const {
  return Bytes(tree_.data, tree_.data + tree_.length);
}

const Bytes& PackageBuilder::stub() {
  // Not all zeros, so that a changed stub byte is a real change.
  static const Bytes bytes = random_bytes(STUB_SIZE, 7);
  return bytes;
}

Bytes PackageBuilder::framed_blocks() const {
  GROW_BUFFER blocks;
  grow_buffer_init(&blocks, 1024);
  block_frame(&blocks, script_.data(), static_cast<uint32_t>(script_.size()), script_level_);
  block_frame(&blocks, tree_.data, static_cast<uint32_t>(tree_.length), tree_level_);
  append_u32(&blocks, static_cast<uint32_t>(data_.size()));
  Bytes result(blocks.data, blocks.data + blocks.length);
  grow_buffer_free(&blocks);
  return result;
}

bool PackageBuilder::write(const std::string& path, const Bytes* stub_bytes) const {
  const Bytes& front = stub_bytes ? *stub_bytes : stub();
  PACKAGE_OUT out;
  if (package_out_begin(&out, path.c_str(), front.data(), front.size()) != 0) return false;
  const Bytes blocks = framed_blocks();
  package_out_write(&out, blocks.data(), blocks.size());
  package_out_write(&out, data_.data(), data_.size());
  return package_out_finish(&out) == 0;
}

int64_t PackageBuilder::expected_tree_offset() const {
  const Bytes blocks = framed_blocks();
  return PACKAGE_SCRIPT_OFFSET + 5 + package_u32(blocks.data() + 1);
}
