// The package appended to the setup program: layout constants, the integrity
// check and the framed blocks.
//
// File layout (little-endian, unaligned): the stub (STUB_SIZE bytes), the
// SHA-1 digest (20), the script block, the tree block, the data-area length
// (4) and the data area. A block is a flag byte (0 stored, else raw
// deflate), a 32-bit stored size and the stored bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform_file.h"

// Length of the setup program's own executable before the package. The
// build pads pkgsetup.exe with zeros to exactly this length and fails when
// the linked file is larger (the build reads the value from this line, so
// keep its form). 768 KiB leaves room for the whole program: the window
// toolkit, the setup logic, and libpng, libjpeg and zlib linked statically,
// built with -Os and --gc-sections, which together stay well below it.
constexpr uint32_t STUB_SIZE = 0xC0000;

constexpr uint32_t PACKAGE_DIGEST_SIZE = 20;

// Hashed in front of the stub so that a digest of this package format can
// never be confused with a plain SHA-1 of the file. Shared by the packer and
// the setup program; 57 bytes, hashed without a terminator.
constexpr char PACKAGE_BANNER[] = "pkgsetup package v1 | SHA-1 integrity banner | keep as is";
constexpr size_t PACKAGE_BANNER_SIZE = sizeof PACKAGE_BANNER - 1;
static_assert(PACKAGE_BANNER_SIZE == 57, "the banner is part of the format");

// Offset of the script block's flag byte.
constexpr uint32_t PACKAGE_SCRIPT_OFFSET = STUB_SIZE + PACKAGE_DIGEST_SIZE;

// Outcomes of check_package.
enum PACKAGE_CHECK {
  PACKAGE_NONE = 0,       // the file is exactly the stub (or cannot be opened)
  PACKAGE_CORRUPTED = 1,  // the digest does not match, or the file is too short
  PACKAGE_VALID = 2,      // the digest matches; script and tree offset are set
};

// Largest expanded script block: a setup script of more than a few MiB is
// not a script, and the setup program holds it in memory for the whole run.
constexpr uint32_t PACKAGE_SCRIPT_MAX = 4u << 20;
// Largest expanded tree block (and the bound of every other block read):
// about a million file records.
constexpr uint32_t PACKAGE_TREE_MAX = 64u << 20;

// What a valid package hands to its user.
struct PACKAGE_INFO {
  uint8_t* script;        // expanded script bytes, heap, owned by the caller
  uint32_t script_length;
  int64_t tree_offset;    // file offset of the tree block's flag byte
  // Why a package is PACKAGE_CORRUPTED (a fixed English text), else null.
  const char* problem;
};

// Checks the package appended to the file at path: the digest, then that
// both blocks are framed inside the file and expand whole within their
// bounds and that the data-area length is there. On PACKAGE_VALID fills info (release
// info->script with package_info_free); otherwise info is left empty but
// for problem.
PACKAGE_CHECK check_package(const char* path, PACKAGE_INFO* info);
// Releases the script held by info.
void package_info_free(PACKAGE_INFO* info);

// Reads one block at the file's position: the content (expanded when the
// flag is set) goes to *content (heap, owned by the caller, null when empty)
// and *length. Returns 0; -1 when the frame cannot be read whole (a stored
// size past the end of the file), with nothing returned. A failed expansion
// is not an error: the bytes expanded so far are the content. The file is
// left just after the block either way when it returns 0.
int read_block(PLATFORM_FILE* file, uint8_t** content, uint32_t* length);

// Results of read_block_bounded.
enum BLOCK_READ {
  BLOCK_READ_OK = 0,
  BLOCK_READ_BAD_FRAME = -1,   // the frame or its stored bytes run past the file
  BLOCK_READ_TOO_LARGE = -2,   // the content would be longer than the limit
  BLOCK_READ_BAD_STREAM = -3,  // the deflate stream is broken or ends early
};
// read_block with the content bounded by limit bytes. On BLOCK_READ_OK and
// BLOCK_READ_BAD_STREAM the content is what was read or expanded (owned by
// the caller) and the file is just after the block; on the others nothing is
// returned. read_block is this with PACKAGE_TREE_MAX, a broken stream
// counting as read.
BLOCK_READ read_block_bounded(PLATFORM_FILE* file, uint32_t limit, uint8_t** content,
                              uint32_t* length);

// Little-endian readers of the format's integers.
inline uint32_t package_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t package_u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
