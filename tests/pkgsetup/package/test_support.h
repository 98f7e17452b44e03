// Helpers shared by the package tests, native and under Wine: scratch
// directories, whole-file reading, file times read back independently of
// the platform layer, and a package builder over the real writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "grow_buffer.h"
#include "package_tree.h"

using Bytes = std::vector<uint8_t>;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // The directory's path in UTF-8.
  const std::string& path() const { return path_; }
  // path() joined with a relative path given with '/' separators.
  std::string at(const std::string& relative) const;

 private:
  std::string path_;
};

// Whether a file or directory exists at the UTF-8 path.
bool path_exists(const std::string& path);
bool is_directory(const std::string& path);
// The file's bytes; empty when it cannot be read.
Bytes read_file(const std::string& path);
// Writes bytes to a file; returns false on failure.
bool write_file(const std::string& path, const Bytes& bytes);
// Names of the entries of a directory (UTF-8), sorted.
std::vector<std::string> list_dir(const std::string& path);
// Last write time of a file in milliseconds since 1970-01-01 UTC, read with
// the system's own calls; INT64_MIN on failure.
int64_t file_write_time_ms(const std::string& path);
// Milliseconds since 1970-01-01 of a recorded time, by plain calendar rules.
int64_t utc_ms(const PACKAGE_TIME& time);

Bytes text_bytes(const std::string& text);
// Deterministic pseudo-random bytes (incompressible).
Bytes random_bytes(size_t n, uint32_t seed);
// Highly compressible text-like bytes.
Bytes repetitive_bytes(size_t n);
// The raw deflate stream of bytes at a level (0..9).
Bytes deflated(const Bytes& bytes, int level);

// Little-endian bytes of a 32-bit number, as the format stores them.
Bytes u32_bytes(uint32_t n);
// The parts one after the other.
Bytes cat(std::initializer_list<Bytes> parts);
// Rewrites the stored digest of a whole package file as a packer with
// `banner` would have computed it; false when it could not be computed.
bool redigest(Bytes* file, const char* banner);
// A package written by hand: the stub, zeros up to the script block, then
// after_digest, with a matching digest (so only the framing can be wrong).
Bytes hand_framed(const Bytes& after_digest);

// Builds a package in memory record by record and writes it with the
// writer module: a recognisable stub, the digest, the script and tree
// blocks, the data-area length and the data area.
class PackageBuilder {
 public:
  PackageBuilder();
  ~PackageBuilder();
  PackageBuilder(const PackageBuilder&) = delete;
  PackageBuilder& operator=(const PackageBuilder&) = delete;

  void script(const Bytes& bytes) { script_ = bytes; }
  // Block levels: PACKAGE_STORE or a deflate level.
  void script_level(int level) { script_level_ = level; }
  void tree_level(int level) { tree_level_ = level; }

  void dir(const std::string& name);
  void up();
  void end();
  // A file record whose stored bytes are appended to the data area, deflated
  // when deflate is set. Empty contents give a record without offset.
  void file(const std::string& name, const Bytes& contents, bool deflate,
            const PACKAGE_TIME& time);
  // A file record with explicit fields and no data (for hostile records).
  void file_record(const std::string& name, uint32_t flags, uint32_t stored_size,
                   uint32_t offset, const PACKAGE_TIME& time);
  // Any bytes into the tree block (unknown tags, truncations).
  void raw_tree(const Bytes& bytes);
  // Bytes appended to the data area without a record.
  void raw_data(const Bytes& bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }

  const Bytes& data() const { return data_; }
  Bytes tree() const;
  // The stub the package is written behind (STUB_SIZE bytes).
  static const Bytes& stub();

  // Writes the package file behind the given stub (default: stub());
  // returns false on failure.
  bool write(const std::string& path, const Bytes* stub = nullptr) const;
  // File offset of the tree block when written with the current settings.
  int64_t expected_tree_offset() const;

 private:
  Bytes framed_blocks() const;
  Bytes script_;
  int script_level_;
  int tree_level_;
  GROW_BUFFER tree_;
  Bytes data_;
};

// A convenient recorded time.
PACKAGE_TIME package_time(int year, int month, int day, int hour, int minute, int second,
                          int hundredths);
