#include "picture_fixtures.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <png.h>
#include <jpeglib.h>
#include <zlib.h>

Picture pattern_picture(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      // Steps of 40+ between neighbours in x and y, different per channel.
      p.pixels.push_back(Rgba{(uint8_t)((x * 83 + y * 40 + 10) % 256),
                              (uint8_t)((x * 44 + y * 127 + 30) % 256),
                              (uint8_t)((x * 163 + y * 61 + 200) % 256),
                              (uint8_t)((x * 47 + y * 101 + 5) % 256)});
    }
  }
  return p;
}

static const Rgba PALETTE_COLOURS[16] = {
    {255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},     {255, 255, 0, 255},
    {0, 255, 255, 255}, {255, 0, 255, 255}, {128, 0, 0, 255},     {0, 128, 0, 255},
    {0, 0, 128, 255},   {128, 128, 0, 255}, {0, 128, 128, 255},   {128, 0, 128, 255},
    {10, 20, 30, 255},  {200, 100, 50, 255}, {50, 100, 200, 255}, {255, 255, 255, 255}};

static int palette_index(const Rgba& c) {
  for (int i = 0; i < 16; i++) {
    if (memcmp(&PALETTE_COLOURS[i], &c, sizeof c) == 0) return i;
  }
  return 0;
}

Picture palette_picture(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) p.pixels.push_back(PALETTE_COLOURS[(x * 5 + y * 3) % 16]);
  }
  return p;
}

static void append_bytes(png_structp png, png_bytep data, size_t length) {
  Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

static void flush_nothing(png_structp) {}

// One row of the picture in the file's sample layout.
static Bytes png_row(const Picture& picture, int y, int color_type, int bit_depth) {
  Bytes row;
  auto put = [&](uint8_t v) {
    row.push_back(v);
    if (bit_depth == 16) row.push_back(v);  // v * 257, big-endian
  };
  int bits = 0, acc = 0;
  for (int x = 0; x < picture.width; x++) {
    const Rgba& c = picture.at(x, y);
    switch (color_type) {
      case PNG_GREY: put(c.r); break;
      case PNG_GREY_ALPHA: put(c.r); put(c.a); break;
      case PNG_RGB: put(c.r); put(c.g); put(c.b); break;
      case PNG_RGB_ALPHA: put(c.r); put(c.g); put(c.b); put(c.a); break;
      case PNG_PALETTE:
        acc = (acc << bit_depth) | palette_index(c);
        bits += bit_depth;
        if (bits == 8) {
          row.push_back((uint8_t)acc);
          bits = acc = 0;
        }
        break;
    }
  }
  if (bits) row.push_back((uint8_t)(acc << (8 - bits)));
  return row;
}

Bytes png_file(const Picture& picture, int color_type, int bit_depth, bool interlaced) {
  Bytes out;
  std::vector<Bytes> rows;
  for (int y = 0; y < picture.height; y++) rows.push_back(png_row(picture, y, color_type, bit_depth));
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return Bytes();
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Bytes();
  }
  png_set_write_fn(png, &out, append_bytes, flush_nothing);
  png_set_IHDR(png, info, picture.width, picture.height, bit_depth, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (color_type == PNG_PALETTE) {
    png_color colours[16];
    for (int i = 0; i < 16; i++) {
      colours[i] = png_color{PALETTE_COLOURS[i].r, PALETTE_COLOURS[i].g, PALETTE_COLOURS[i].b};
    }
    png_set_PLTE(png, info, colours, bit_depth >= 4 ? 16 : 1 << bit_depth);
  }
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

static void put_be32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((uint8_t)(v >> shift));
}

static void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  put_be32(out, (uint32_t)data.size());
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, (uint32_t)crc32(0, out.data() + start, (uInt)(out.size() - start)));
}

Bytes png_header_file(uint32_t width, uint32_t height, int bit_depth, int color_type) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put_be32(header, width);
  put_be32(header, height);
  header.push_back((uint8_t)bit_depth);
  header.push_back((uint8_t)color_type);
  header.push_back(0);  // compression
  header.push_back(0);  // filter
  header.push_back(0);  // interlace
  put_chunk(out, "IHDR", header);
  // A data chunk, so that the header is read whole; its few rows of zeros
  // are far too little for the picture claimed.
  Bytes zeros(64, 0);
  Bytes data(compressBound((uLong)zeros.size()));
  uLongf length = (uLongf)data.size();
  compress(data.data(), &length, zeros.data(), (uLong)zeros.size());
  data.resize(length);
  put_chunk(out, "IDAT", data);
  put_chunk(out, "IEND", Bytes());
  return out;
}

Bytes jpeg_file(const Picture& picture, int components, bool progressive) {
  jpeg_compress_struct encoder;
  jpeg_error_mgr error;
  encoder.err = jpeg_std_error(&error);
  jpeg_create_compress(&encoder);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&encoder, &buffer, &size);
  encoder.image_width = picture.width;
  encoder.image_height = picture.height;
  encoder.input_components = components;
  encoder.in_color_space = components == 3 ? JCS_RGB : components == 1 ? JCS_GRAYSCALE : JCS_CMYK;
  jpeg_set_defaults(&encoder);
  jpeg_set_quality(&encoder, 100, TRUE);
  for (int i = 0; i < encoder.num_components; i++) {
    encoder.comp_info[i].h_samp_factor = 1;
    encoder.comp_info[i].v_samp_factor = 1;
  }
  if (progressive) jpeg_simple_progression(&encoder);
  jpeg_start_compress(&encoder, TRUE);
  Bytes row((size_t)picture.width * components);
  for (int y = 0; y < picture.height; y++) {
    for (int x = 0; x < picture.width; x++) {
      const Rgba& c = picture.at(x, y);
      const uint8_t samples[4] = {c.r, c.g, c.b, c.a};
      memcpy(&row[(size_t)x * components], samples, components);
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&encoder, &pointer, 1);
  }
  jpeg_finish_compress(&encoder);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&encoder);
  free(buffer);
  return out;
}

FILE* stream_of(const Bytes& bytes) {
  FILE* file = tmpfile();
  if (!file) return nullptr;
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    fclose(file);
    return nullptr;
  }
  fflush(file);
  return file;
}
