// Reading PNG and JPEG pictures into packed rows, and the pixel work that
// turns those rows into a bitmap's store. Portable: built for Windows (the
// setup program) and natively (tests, fuzzing), against libpng and libjpeg.
//
// Packed rows: the top row of the picture first, each row right after the
// previous one with no gap, pixels left to right, 3 bytes (RGB) or 4 bytes
// (RGBA) each, samples of 8 bits.
#pragma once

#include <stddef.h>
#include <stdio.h>

// Largest width and height accepted from a picture's header. A setup banner
// is a few hundred pixels; this bound keeps every byte count below 2^31
// (8192 × 4 bytes × 8192 rows = 256 MiB), so no size computed from a header
// can wrap, and nothing is allocated for a picture beyond it.
constexpr int PICTURE_MAX_SIDE = 8192;

// What read_png_rows reports about a PNG picture, and where it puts the rows.
struct PNG_ROWS {
  unsigned char* rows;  // the caller's buffer of row_bytes × height bytes; null asks for the header only
  int width;            // picture width in pixels
  int height;           // picture height in pixels
  int row_bytes;        // bytes per decoded row
  int bit_depth;        // bits per sample of the decoded rows (1, 2, 4, 8 or 16)
  int color_type;       // 0 grey, 2 RGB, 4 grey with alpha, 6 RGB with alpha
};

// Reads the PNG picture in file from its start (whatever the stream's
// position). Fills the header fields of info; when info->rows is set, also
// decodes every row into it (interlaced pictures are put together). Palette
// pictures are expanded and reported as 8-bit RGB (colour type 2); other
// pictures keep their samples. With rows set, info's header fields must be
// those of an earlier header-only call (the size the buffer was made for).
// Returns 1, or 0 when the file is not a PNG, the decoder fails (its
// message goes to the standard error stream), the picture is beyond
// PICTURE_MAX_SIDE, or with rows set its header no longer matches info.
int read_png_rows(FILE* file, PNG_ROWS* info);

// Reads the JPEG picture in file from its start: stores its size in *width
// and *height and, when rows is set, decodes it into rows as packed RGB
// (width × 3 bytes per row, height rows). Returns 1, or 0 when the file is
// not a colour JPEG that decodes to 3-component RGB, the decoder fails (its
// message goes to the standard error stream) or the picture is beyond
// PICTURE_MAX_SIDE. A null rows asks for the size only; with rows set,
// *width and *height must hold the size the buffer was made for, and a
// picture of another size gives 0 without a row written.
int read_jpeg_rows(FILE* file, unsigned char* rows, int* width, int* height);

// Bytes of a packed picture of height rows of row_bytes each, or 0 when
// either count is not positive or the product would exceed 2^31 - 1.
size_t picture_packed_bytes(int row_bytes, int height);

// Bytes per row of a bitmap of width pixels at bits_per_pixel: the row
// padded to a multiple of 4 bytes, as the platform's bitmaps store them.
// 0 when width or bits_per_pixel is not positive or the result would
// exceed 2^31 - 1.
int picture_bitmap_stride(int width, int bits_per_pixel);

// Swaps the first and third byte (red and blue) of every step-byte pixel
// in the bytes bytes at pixels; a trailing partial pixel is left alone.
void picture_swap_red_blue(unsigned char* pixels, size_t bytes, int step);

// Copies packed rows (top row first, row_bytes each) into a bitmap's store
// of height rows of stride bytes (stride >= row_bytes), bottom row first as
// a bitmap with a positive height keeps them, swapping red and blue of
// every step-byte pixel on the way. The padding at the end of each row is
// set to 0.
void picture_rows_to_bitmap(unsigned char* bitmap, int stride, const unsigned char* rows,
                            int row_bytes, int height, int step);
