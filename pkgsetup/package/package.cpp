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

// Why a block cannot be used, for the report of a corrupted package.
static const char* block_problem(BLOCK_READ result, bool script) {
  switch (result) {
    case BLOCK_READ_OK:
      return nullptr;
    case BLOCK_READ_BAD_FRAME:
      return script ? "the script block runs past the end of the file"
                    : "the tree block runs past the end of the file";
    case BLOCK_READ_TOO_LARGE:
      return script ? "the script block expands beyond its 4 MiB bound"
                    : "the tree block expands beyond its 64 MiB bound";
    case BLOCK_READ_BAD_STREAM:
      return script ? "the script block's deflate stream is broken or cut short"
                    : "the tree block's deflate stream is broken or cut short";
  }
  return "unreadable block";
}

// Reads the tree block and the data-area length behind it; returns null, or
// the problem.
static const char* check_tree(PLATFORM_FILE* file) {
  uint8_t* tree = nullptr;
  uint32_t tree_length = 0;
  const BLOCK_READ read = read_block_bounded(file, PACKAGE_TREE_MAX, &tree, &tree_length);
  if (read != BLOCK_READ_OK) {
    free(tree);
    return block_problem(read, false);
  }
  free(tree);
  uint8_t data_length[4];
  if (platform_read(file, data_length, sizeof data_length) != sizeof data_length)
    return "the data-area length is missing";
  return nullptr;
}

static PACKAGE_CHECK corrupted(PLATFORM_FILE* file, PACKAGE_INFO* info, const char* problem) {
  package_info_free(info);
  info->tree_offset = 0;
  info->problem = problem;
  platform_close(file);
  return PACKAGE_CORRUPTED;
}

PACKAGE_CHECK check_package(const char* path, PACKAGE_INFO* info) {
  info->script = nullptr;
  info->script_length = 0;
  info->tree_offset = 0;
  info->problem = nullptr;
  PLATFORM_FILE* file = platform_open_read(path);
  // Unreadable: there is nothing that could be installed, as with no package.
  if (!file) return PACKAGE_NONE;
  const int64_t length = platform_file_size(file);
  if (length == STUB_SIZE) {
    platform_close(file);
    return PACKAGE_NONE;
  }
  if (length < static_cast<int64_t>(PACKAGE_SCRIPT_OFFSET))
    return corrupted(file, info, "the file is shorter than the stub and the digest");
  if (digest_matches(file) != 0) return corrupted(file, info, "the digest does not match");
  // The digest only proves that nothing changed since it was computed; the
  // framing must still be what a packer writes, or the setup program and
  // pkgtool would each make something different of the package.
  if (platform_seek(file, PACKAGE_SCRIPT_OFFSET) != 0)
    return corrupted(file, info, block_problem(BLOCK_READ_BAD_FRAME, true));
  const BLOCK_READ script =
      read_block_bounded(file, PACKAGE_SCRIPT_MAX, &info->script, &info->script_length);
  if (script != BLOCK_READ_OK) return corrupted(file, info, block_problem(script, true));
  info->tree_offset = platform_tell(file);
  const char* tree_problem = check_tree(file);
  if (tree_problem) return corrupted(file, info, tree_problem);
  platform_close(file);
  return PACKAGE_VALID;
}

void package_info_free(PACKAGE_INFO* info) {
  free(info->script);
  info->script = nullptr;
  info->script_length = 0;
}

int read_block(PLATFORM_FILE* file, uint8_t** content, uint32_t* length) {
  const BLOCK_READ result = read_block_bounded(file, PACKAGE_TREE_MAX, content, length);
  return result == BLOCK_READ_OK || result == BLOCK_READ_BAD_STREAM ? 0 : -1;
}

BLOCK_READ read_block_bounded(PLATFORM_FILE* file, uint32_t limit, uint8_t** content,
                              uint32_t* length) {
  *content = nullptr;
  *length = 0;
  uint8_t frame[5];
  if (platform_read(file, frame, sizeof frame) != sizeof frame) return BLOCK_READ_BAD_FRAME;
  const uint32_t stored_size = package_u32(frame + 1);
  const int64_t position = platform_tell(file);
  const int64_t size = platform_file_size(file);
  // Checked before allocating: the size field is outside input.
  if (position < 0 || size < 0 || stored_size > size - position) return BLOCK_READ_BAD_FRAME;
  if (frame[0] == 0 && stored_size > limit) return BLOCK_READ_TOO_LARGE;
  if (stored_size == 0) return BLOCK_READ_OK;

  uint8_t* stored = static_cast<uint8_t*>(malloc(stored_size));
  if (!stored) return BLOCK_READ_TOO_LARGE;
  if (platform_read(file, stored, stored_size) != stored_size) {
    free(stored);
    return BLOCK_READ_BAD_FRAME;
  }
  if (frame[0] == 0) {
    *content = stored;
    *length = stored_size;
    return BLOCK_READ_OK;
  }
  GROW_BUFFER buffer;
  grow_buffer_init(&buffer, 1024);
  const int inflated = inflate_block_limited(stored, stored_size, limit, &buffer);
  free(stored);
  if (inflated == INFLATE_BLOCK_TOO_LARGE) {
    grow_buffer_free(&buffer);
    return BLOCK_READ_TOO_LARGE;
  }
  if (buffer.length > 0) {
    *content = buffer.data;
    *length = static_cast<uint32_t>(buffer.length);
    buffer.data = nullptr;
    buffer.length = 0;
  }
  grow_buffer_free(&buffer);
  return inflated == INFLATE_BLOCK_ENDED ? BLOCK_READ_OK : BLOCK_READ_BAD_STREAM;
}
