// Writing packages: the digest-carrying output file, framed blocks and tree
// records. Used by pkgtool and by the tests that make packages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grow_buffer.h"
#include "package_tree.h"
#include "platform_file.h"
#include "sha1.h"

// Asks block_frame and deflate_raw to store instead of deflating.
constexpr int PACKAGE_STORE = -1;

// A package being written: the stub, a digest placeholder, then everything
// the caller writes, hashed on the way.
struct PACKAGE_OUT {
  PLATFORM_FILE* file;
  SHA1_STATE* digest;
  int failed;  // nonzero once a write or the digest failed
};

// Creates path and writes the stub (which must be STUB_SIZE bytes) and a
// placeholder for the digest; returns 0, or -1 with nothing left open.
int package_out_begin(PACKAGE_OUT* out, const char* path, const uint8_t* stub,
                      size_t stub_size);
// Writes and hashes n bytes of the package after the digest; returns 0 or -1.
int package_out_write(PACKAGE_OUT* out, const void* bytes, size_t n);
// Puts the digest in its place and closes; returns 0, or -1 when anything
// written since begin failed.
int package_out_finish(PACKAGE_OUT* out);
// Closes without a digest (the caller removes the file).
void package_out_abandon(PACKAGE_OUT* out);

// Deflates n bytes into a raw deflate stream (level 0..9, or -1 for zlib's
// default) appended to out; returns 0 or -1.
int deflate_raw(const uint8_t* bytes, uint32_t n, int level, GROW_BUFFER* out);
// Appends a block frame around content: deflated when level is not
// PACKAGE_STORE and that is smaller, stored otherwise. Returns 0 or -1.
int block_frame(GROW_BUFFER* out, const uint8_t* content, uint32_t n, int level);

// Appends a 32-bit little-endian value; returns 0 or -1.
int append_u32(GROW_BUFFER* out, uint32_t value);
// Encodes a recorded time into its 8 bytes.
void package_time_encode(const PACKAGE_TIME* time, uint8_t bytes[PACKAGE_TIME_SIZE]);

// Tree records; each returns 0, or -1 when the buffer cannot grow or the
// name is longer than TREE_NAME_MAX.
int tree_add_dir(GROW_BUFFER* tree, const char* name);
int tree_add_file(GROW_BUFFER* tree, const char* name, uint32_t flags,
                  const PACKAGE_TIME* time, uint32_t stored_size, uint32_t offset);
// Appends a bare tag: TREE_UP or TREE_END.
int tree_add_tag(GROW_BUFFER* tree, uint8_t tag);
