// libFuzzer target: PNG and JPEG reading into packed rows, and the pixel
// work into a bitmap's store, on arbitrary bytes. Each input is given to
// both readers the way the bitmap functions use them: the header first,
// then a buffer of exactly the reported size, then the rows.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "picture_rows.h"

static void check(bool ok) {
  if (!ok) abort();
}

// Keeps each run quick: pictures up to PICTURE_MAX_SIDE are accepted by the
// readers, but decoding one of 256 MiB per input would starve the search.
static const size_t MAX_FUZZ_BYTES = 1 << 22;

static void bitmap_of(std::vector<unsigned char>& rows, int width, int height, int row_bytes,
                      int step) {
  int stride = picture_bitmap_stride(width, step * 8);
  check(stride >= row_bytes && stride - row_bytes < 4);
  std::vector<unsigned char> bitmap((size_t)stride * height);
  picture_rows_to_bitmap(bitmap.data(), stride, rows.data(), row_bytes, height, step);
}

static void png(FILE* file) {
  PNG_ROWS info = {};
  if (!read_png_rows(file, &info)) return;
  check(info.width >= 1 && info.width <= PICTURE_MAX_SIDE);
  check(info.height >= 1 && info.height <= PICTURE_MAX_SIDE);
  check(info.color_type != 3);  // palettes arrive expanded
  size_t bytes = picture_packed_bytes(info.row_bytes, info.height);
  check(bytes != 0);
  if (bytes > MAX_FUZZ_BYTES) return;
  // Exactly the reported size on the heap: any row written past it is seen.
  std::vector<unsigned char> rows(bytes);
  info.rows = rows.data();
  if (!read_png_rows(file, &info)) return;
  if (info.bit_depth == 8 && (info.color_type == 2 || info.color_type == 6)) {
    int step = info.color_type == 6 ? 4 : 3;
    check(info.row_bytes == info.width * step);
    bitmap_of(rows, info.width, info.height, info.row_bytes, step);
  }
}

static void jpeg(FILE* file) {
  int width = 0, height = 0;
  if (!read_jpeg_rows(file, nullptr, &width, &height)) return;
  check(width >= 1 && width <= PICTURE_MAX_SIDE && height >= 1 && height <= PICTURE_MAX_SIDE);
  size_t bytes = picture_packed_bytes(width * 3, height);
  check(bytes != 0);
  if (bytes > MAX_FUZZ_BYTES) return;
  std::vector<unsigned char> rows(bytes);
  if (!read_jpeg_rows(file, rows.data(), &width, &height)) return;
  bitmap_of(rows, width, height, width * 3, 3);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!file) return 0;
  fseek(file, 0, SEEK_END);  // the readers must go back to the start themselves
  png(file);
  jpeg(file);
  fclose(file);
  return 0;
}
