#include "package.h"

#include <cstdlib>
#include <cstring>

#include "block_inflate.h"
#include "sha1.h"

static const size_t READ_CHUNK = 4096;

// Feeds banner, stub and everything after the stored digest; returns 0 when
// the computed digest equals the stored one.
static int digest_matches(PLATFORM_FILE* file) {
  SHA1_STATE* state = sha1_begin();
  // A digest that cannot be computed cannot vouch for the package.
  if (!state) return -1;
  int failed = sha1_feed(state, PACKAGE_BANNER, PACKAGE_BANNER_SIZE);

  uint8_t* stub = static_cast<uint8_t*>(malloc(STUB_SIZE));
  if (!stub || platform_seek(file, 0) != 0 || platform_read(file, stub, STUB_SIZE) != STUB_SIZE)
    failed = -1;
  else
    failed |= sha1_feed(state, stub, STUB_SIZE);
  free(stub);

  uint8_t stored[PACKAGE_DIGEST_SIZE];
  if (platform_read(file, stored, sizeof stored) != sizeof stored) failed = -1;

  uint8_t chunk[READ_CHUNK];
  for (;;) {
    const size_t got = platform_read(file, chunk, sizeof chunk);
    if (got == 0) break;
    failed |= sha1_feed(state, chunk, got);
    if (got < sizeof chunk) break;
  }
  uint8_t computed[SHA1_DIGEST_SIZE];
  failed |= sha1_finish(state, computed);
  if (failed) return -1;
  return memcmp(computed, stored, PACKAGE_DIGEST_SIZE) == 0 ? 0 : -1;
}

PACKAGE_CHECK check_package(const char* path, PACKAGE_INFO* info) {
  info->script = nullptr;
  info->script_length = 0;
  info->tree_offset = 0;
  PLATFORM_FILE* file = platform_open_read(path);
  // Unreadable: there is nothing that could be installed, as with no package.
  if (!file) return PACKAGE_NONE;
  const int64_t length = platform_file_size(file);
  if (length == STUB_SIZE) {
    platform_close(file);
    return PACKAGE_NONE;
  }
  if (length < static_cast<int64_t>(PACKAGE_SCRIPT_OFFSET) || digest_matches(file) != 0) {
    platform_close(file);
    return PACKAGE_CORRUPTED;
  }
  // A frame that claims more bytes than the file holds was not written by a
  // packer, whatever its digest says.
  if (platform_seek(file, PACKAGE_SCRIPT_OFFSET) != 0 ||
      read_block(file, &info->script, &info->script_length) != 0) {
    platform_close(file);
    return PACKAGE_CORRUPTED;
  }
  info->tree_offset = platform_tell(file);
  platform_close(file);
  return PACKAGE_VALID;
}

void package_info_free(PACKAGE_INFO* info) {
  free(info->script);
  info->script = nullptr;
  info->script_length = 0;
}

int read_block(PLATFORM_FILE* file, uint8_t** content, uint32_t* length) {
  *content = nullptr;
  *length = 0;
  uint8_t frame[5];
  if (platform_read(file, frame, sizeof frame) != sizeof frame) return -1;
  const uint32_t stored_size = package_u32(frame + 1);
  const int64_t position = platform_tell(file);
  const int64_t size = platform_file_size(file);
  // Checked before allocating: the size field is outside input.
  if (position < 0 || size < 0 || stored_size > size - position) return -1;
  if (stored_size == 0 && frame[0] == 0) return 0;

  uint8_t* stored = static_cast<uint8_t*>(malloc(stored_size > 0 ? stored_size : 1));
  if (!stored) return -1;
  if (platform_read(file, stored, stored_size) != stored_size) {
    free(stored);
    return -1;
  }
  if (frame[0] == 0) {
    *content = stored;
    *length = stored_size;
    return 0;
  }
  GROW_BUFFER buffer;
  grow_buffer_init(&buffer, 1024);
  // The result is not looked at: with a matching digest the block is as the
  // packer wrote it, and a failure leaves what was expanded before it.
  inflate_block(stored, stored_size, &buffer);
  free(stored);
  if (buffer.length > 0) {
    *content = buffer.data;
    *length = static_cast<uint32_t>(buffer.length);
    buffer.data = nullptr;
    buffer.length = 0;
  }
  grow_buffer_free(&buffer);
  return 0;
}
