#include "picture_rows.h"

#include <limits.h>
#include <setjmp.h>
#include <stdint.h>
#include <string.h>

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {

bool side_ok(uint32_t side) {
  return side >= 1 && side <= (uint32_t)PICTURE_MAX_SIDE;
}

// libjpeg's error manager with the place to jump back to. The manager comes
// first: libjpeg hands the error exit a pointer to it.
struct JpegError {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// Replaces libjpeg's error exit, which would end the process: the message
// goes to the standard error stream (output_message, never a window), then
// control returns to the reader, which cleans up and reports 0.
void jpeg_error_return(j_common_ptr decoder) {
  (*decoder->err->output_message)(decoder);
  longjmp(reinterpret_cast<JpegError*>(decoder->err)->jump, 1);
}

}  // namespace

int read_png_rows(FILE* file, PNG_ROWS* info) {
  unsigned char signature[8];
  if (fseek(file, 0, SEEK_SET) != 0) return 0;
  if (fread(signature, 1, sizeof signature, file) != sizeof signature) return 0;
  if (png_sig_cmp(signature, 0, sizeof signature) != 0) return 0;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return 0;
  png_infop header = png_create_info_struct(png);
  if (!header) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return 0;
  }
  // libpng reports a decoder error on the standard error stream and jumps
  // back here. Nothing this function allocates is held outside the two
  // structures, so destroying them releases everything.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &header, nullptr);
    return 0;
  }
  png_init_io(png, file);
  png_set_sig_bytes(png, sizeof signature);
  png_read_info(png, header);

  // The sizes are checked before the caller can allocate from them.
  if (!side_ok(png_get_image_width(png, header)) || !side_ok(png_get_image_height(png, header))) {
    png_destroy_read_struct(&png, &header, nullptr);
    return 0;
  }
  // Setup banners are often saved with a palette; expanded, they are plain
  // RGB pictures for the bitmap.
  if (png_get_color_type(png, header) == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  // Done for the header-only call too, so that both calls report the
  // layout of the rows actually delivered.
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, header);

  PNG_ROWS found;
  found.rows = info->rows;
  found.width = (int)png_get_image_width(png, header);
  found.height = (int)png_get_image_height(png, header);
  found.row_bytes = (int)png_get_rowbytes(png, header);
  found.bit_depth = png_get_bit_depth(png, header);
  found.color_type = png_get_color_type(png, header);
  bool fits = picture_packed_bytes(found.row_bytes, found.height) != 0;
  if (fits && found.rows) {
    // The buffer was made for the size of the first reading; a file that
    // changed in between must not be decoded into it.
    fits = found.width == info->width && found.height == info->height &&
           found.row_bytes == info->row_bytes && found.bit_depth == info->bit_depth &&
           found.color_type == info->color_type;
  }
  if (!fits) {
    png_destroy_read_struct(&png, &header, nullptr);
    return 0;
  }
  *info = found;
  if (found.rows) {
    for (int pass = 0; pass < passes; pass++) {
      for (int i = 0; i < found.height; i++) {
        png_read_row(png, found.rows + (size_t)i * (size_t)found.row_bytes, nullptr);
      }
    }
  }
  png_destroy_read_struct(&png, &header, nullptr);
  return 1;
}

int read_jpeg_rows(FILE* file, unsigned char* rows, int* width, int* height) {
  if (fseek(file, 0, SEEK_SET) != 0) return 0;
  jpeg_decompress_struct decoder;
  memset(&decoder, 0, sizeof decoder);
  JpegError error;
  decoder.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_error_return;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&decoder);
    return 0;
  }
  jpeg_create_decompress(&decoder);
  jpeg_stdio_src(&decoder, file);
  jpeg_read_header(&decoder, TRUE);

  // Grey and four-component pictures have no RGB output; the sizes are
  // checked before anything is allocated from them.
  bool ok = decoder.out_color_space == JCS_RGB && side_ok(decoder.image_width) &&
            side_ok(decoder.image_height);
  if (ok && rows) {
    ok = (int)decoder.image_width == *width && (int)decoder.image_height == *height;
  }
  if (ok) {
    // Output dimensions and components without starting: starting a
    // multi-scan picture decodes all of it, which the size query does not
    // need.
    jpeg_calc_output_dimensions(&decoder);
    ok = decoder.output_components == 3 && decoder.output_width == decoder.image_width &&
         decoder.output_height == decoder.image_height;
  }
  if (!ok || !rows) {
    if (!rows) {
      *width = (int)decoder.image_width;
      *height = (int)decoder.image_height;
    }
    jpeg_destroy_decompress(&decoder);
    return ok ? 1 : 0;
  }

  jpeg_start_decompress(&decoder);
  size_t row_bytes = (size_t)decoder.output_width * 3;
  // One row is all the copy needs; the image pool frees it with the
  // decompressor.
  JSAMPARRAY line = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder),
                                                 JPOOL_IMAGE, (JDIMENSION)row_bytes, 1);
  unsigned char* out = rows;
  while (decoder.output_scanline < decoder.output_height) {
    // A standard stdio source never suspends; a read that delivers nothing
    // would loop for ever, so it ends the reading as a failure.
    if (jpeg_read_scanlines(&decoder, line, 1) != 1) {
      jpeg_destroy_decompress(&decoder);
      return 0;
    }
    memcpy(out, line[0], row_bytes);
    out += row_bytes;
  }
  jpeg_finish_decompress(&decoder);
  jpeg_destroy_decompress(&decoder);
  return 1;
}

size_t picture_packed_bytes(int row_bytes, int height) {
  if (row_bytes <= 0 || height <= 0) return 0;
  int64_t bytes = (int64_t)row_bytes * height;
  return bytes <= INT_MAX ? (size_t)bytes : 0;
}

int picture_bitmap_stride(int width, int bits_per_pixel) {
  if (width <= 0 || bits_per_pixel <= 0) return 0;
  int64_t stride = ((int64_t)width * bits_per_pixel + 31) / 32 * 4;
  return stride <= INT_MAX ? (int)stride : 0;
}

void picture_swap_red_blue(unsigned char* pixels, size_t bytes, int step) {
  if (step < 3) return;
  for (size_t at = 0; at + (size_t)step <= bytes; at += (size_t)step) {
    unsigned char red = pixels[at];
    pixels[at] = pixels[at + 2];
    pixels[at + 2] = red;
  }
}

void picture_rows_to_bitmap(unsigned char* bitmap, int stride, const unsigned char* rows,
                            int row_bytes, int height, int step) {
  for (int i = 0; i < height; i++) {
    unsigned char* to = bitmap + (size_t)(height - 1 - i) * (size_t)stride;
    memcpy(to, rows + (size_t)i * (size_t)row_bytes, (size_t)row_bytes);
    memset(to + row_bytes, 0, (size_t)(stride - row_bytes));
    picture_swap_red_blue(to, (size_t)row_bytes, step);
  }
}
