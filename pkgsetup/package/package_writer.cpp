#include "package_writer.h"

#include <cstring>

#include <zlib.h>

#include "package.h"

int package_out_begin(PACKAGE_OUT* out, const char* path, const uint8_t* stub,
                      size_t stub_size) {
  out->file = nullptr;
  out->digest = nullptr;
  out->failed = 0;
  // The reader finds the digest at STUB_SIZE, whatever stub it runs from.
  if (stub_size != STUB_SIZE) return -1;
  out->digest = sha1_begin();
  if (!out->digest) return -1;
  out->file = platform_create_write(path);
  if (!out->file) {
    uint8_t unused[SHA1_DIGEST_SIZE];
    sha1_finish(out->digest, unused);
    out->digest = nullptr;
    return -1;
  }
  const uint8_t placeholder[PACKAGE_DIGEST_SIZE] = {};
  out->failed |= sha1_feed(out->digest, PACKAGE_BANNER, PACKAGE_BANNER_SIZE);
  out->failed |= sha1_feed(out->digest, stub, stub_size);
  out->failed |= platform_write(out->file, stub, stub_size);
  out->failed |= platform_write(out->file, placeholder, sizeof placeholder);
  return out->failed ? -1 : 0;
}

int package_out_write(PACKAGE_OUT* out, const void* bytes, size_t n) {
  out->failed |= sha1_feed(out->digest, bytes, n);
  out->failed |= platform_write(out->file, bytes, n);
  return out->failed ? -1 : 0;
}

int package_out_finish(PACKAGE_OUT* out) {
  uint8_t digest[SHA1_DIGEST_SIZE];
  out->failed |= sha1_finish(out->digest, digest);
  out->digest = nullptr;
  out->failed |= platform_seek(out->file, STUB_SIZE);
  out->failed |= platform_write(out->file, digest, sizeof digest);
  platform_close(out->file);
  out->file = nullptr;
  return out->failed ? -1 : 0;
}

void package_out_abandon(PACKAGE_OUT* out) {
  if (out->digest) {
    uint8_t unused[SHA1_DIGEST_SIZE];
    sha1_finish(out->digest, unused);
    out->digest = nullptr;
  }
  platform_close(out->file);
  out->file = nullptr;
}

int deflate_raw(const uint8_t* bytes, uint32_t n, int level, GROW_BUFFER* out) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
  const uLong bound = deflateBound(&stream, n);
  if (bound > INT32_MAX || grow_buffer_reserve(out, static_cast<int32_t>(bound)) != 0) {
    deflateEnd(&stream);
    return -1;
  }
  stream.next_in = const_cast<Bytef*>(bytes);
  stream.avail_in = n;
  stream.next_out = out->data + out->length;
  stream.avail_out = static_cast<uInt>(out->capacity - out->length);
  const int status = deflate(&stream, Z_FINISH);
  if (status == Z_STREAM_END) out->length += static_cast<int32_t>(stream.total_out);
  deflateEnd(&stream);
  return status == Z_STREAM_END ? 0 : -1;
}

int append_u32(GROW_BUFFER* out, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 24)};
  return grow_buffer_append(out, bytes, 4);
}

int block_frame(GROW_BUFFER* out, const uint8_t* content, uint32_t n, int level) {
  if (n > INT32_MAX) return -1;
  GROW_BUFFER packed;
  grow_buffer_init(&packed, 1024);
  const bool deflated = level != PACKAGE_STORE && deflate_raw(content, n, level, &packed) == 0 &&
                        static_cast<uint32_t>(packed.length) < n;
  const uint8_t flag = deflated ? 1 : 0;
  const uint8_t* bytes = deflated ? packed.data : content;
  const uint32_t size = deflated ? static_cast<uint32_t>(packed.length) : n;
  int failed = grow_buffer_append(out, &flag, 1);
  failed |= append_u32(out, size);
  failed |= grow_buffer_append(out, bytes, static_cast<int32_t>(size));
  grow_buffer_free(&packed);
  return failed ? -1 : 0;
}

void package_time_encode(const PACKAGE_TIME* time, uint8_t bytes[PACKAGE_TIME_SIZE]) {
  bytes[0] = static_cast<uint8_t>(time->year);
  bytes[1] = static_cast<uint8_t>(time->year >> 8);
  bytes[2] = static_cast<uint8_t>(time->month);
  bytes[3] = static_cast<uint8_t>(time->day);
  bytes[4] = static_cast<uint8_t>(time->hour);
  bytes[5] = static_cast<uint8_t>(time->minute);
  bytes[6] = static_cast<uint8_t>(time->second);
  bytes[7] = static_cast<uint8_t>(time->hundredths);
}

// Tag, name and its NUL.
static int add_named(GROW_BUFFER* tree, uint8_t tag, const char* name) {
  const size_t length = strlen(name);
  if (length > TREE_NAME_MAX) return -1;
  int failed = grow_buffer_append(tree, &tag, 1);
  failed |= grow_buffer_append(tree, name, static_cast<int32_t>(length + 1));
  return failed ? -1 : 0;
}

int tree_add_dir(GROW_BUFFER* tree, const char* name) {
  if (add_named(tree, TREE_DIR, name) != 0) return -1;
  return append_u32(tree, 0);
}

int tree_add_file(GROW_BUFFER* tree, const char* name, uint32_t flags,
                  const PACKAGE_TIME* time, uint32_t stored_size, uint32_t offset) {
  if (add_named(tree, TREE_FILE, name) != 0) return -1;
  uint8_t time_bytes[PACKAGE_TIME_SIZE];
  package_time_encode(time, time_bytes);
  int failed = append_u32(tree, flags);
  failed |= grow_buffer_append(tree, time_bytes, sizeof time_bytes);
  failed |= append_u32(tree, stored_size);
  if (stored_size != 0) failed |= append_u32(tree, offset);
  return failed ? -1 : 0;
}

int tree_add_tag(GROW_BUFFER* tree, uint8_t tag) {
  return grow_buffer_append(tree, &tag, 1);
}
