// Pictures for the picture tests, made at test time with libpng's and
// libjpeg's own writers (natively and under Wine), plus hand-built PNG
// headers that no writer would produce.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct Rgba {
  uint8_t r, g, b, a;
};

// A picture in memory: pixels row by row from the top, left to right.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgba> pixels;
  const Rgba& at(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

// Neighbouring pixels differ by at least 40 in every channel, so a picture
// that comes out shifted, mirrored, flipped or with swapped channels never
// matches, even within the tolerance a JPEG needs.
Picture pattern_picture(int width, int height);
// A picture using only the 16 colours of a small table, for palettes.
Picture palette_picture(int width, int height);

// PNG colour types, as in the file format.
enum { PNG_GREY = 0, PNG_RGB = 2, PNG_PALETTE = 3, PNG_GREY_ALPHA = 4, PNG_RGB_ALPHA = 6 };

// The picture encoded as PNG with libpng's writer. Grey types take the red
// channel; palette pictures must use at most 2^bit_depth colours; 16-bit
// samples are the 8-bit ones times 257. Empty on failure.
Bytes png_file(const Picture& picture, int color_type, int bit_depth, bool interlaced);
// A PNG of a signature, a header chunk claiming these values, one data
// chunk with far too little data for them, and the end chunk, all with
// correct checksums.
Bytes png_header_file(uint32_t width, uint32_t height, int bit_depth, int color_type);

// The picture encoded as JPEG with libjpeg at quality 100 without chroma
// subsampling: components 3 (RGB), 1 (grey, from the red channel) or 4
// (CMYK). Empty on failure.
Bytes jpeg_file(const Picture& picture, int components, bool progressive);

// A stdio stream over a temporary file holding bytes, positioned at its end
// (the readers must seek back themselves). Null on failure; fclose removes it.
FILE* stream_of(const Bytes& bytes);
