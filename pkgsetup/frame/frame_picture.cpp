#include "frame_picture.h"

#include <stdlib.h>

#include <png.h>

namespace {

// A bottom-up DIB section of width × height pixels at bit_count bits, with
// the rows of packed (top row first, row_bytes each, step bytes per pixel
// in red-green-blue order) put into it. The rows go through the bitmap's
// own store: its rows are 4-byte aligned and bottom row first, so a block
// copy of packed rows would shear every picture whose row is not a
// multiple of 4 bytes long.
HBITMAP bitmap_from_rows(const unsigned char* packed, int width, int height, int row_bytes,
                         int step) {
  int stride = picture_bitmap_stride(width, step * 8);
  if (stride < row_bytes || picture_packed_bytes(stride, height) == 0) return nullptr;

  BITMAPINFO description = {};
  description.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  description.bmiHeader.biWidth = width;
  description.bmiHeader.biHeight = height;
  description.bmiHeader.biPlanes = 1;
  description.bmiHeader.biBitCount = (WORD)(step * 8);
  description.bmiHeader.biCompression = BI_RGB;

  HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &description, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!bitmap) return nullptr;
  if (!bits) {
    DeleteObject(bitmap);
    return nullptr;
  }
  picture_rows_to_bitmap(static_cast<unsigned char*>(bits), stride, packed, row_bytes, height,
                         step);
  GdiFlush();
  return bitmap;
}

HBITMAP load_bitmap(const wchar_t* path, HBITMAP (*read)(FILE*)) {
  FILE* file = _wfopen(path, L"rb");
  if (!file) return nullptr;
  HBITMAP bitmap = read(file);
  fclose(file);
  return bitmap;
}

}  // namespace

HBITMAP read_png_bitmap(FILE* file) {
  PNG_ROWS info = {};
  if (!read_png_rows(file, &info)) return nullptr;
  // Grey pictures (types 0 and 4) are refused. Palette pictures arrive
  // expanded to RGB, so RGB and RGB with alpha are all that remain. 16-bit
  // samples would need 48 or 64 bits per pixel, which no bitmap has.
  if ((info.color_type & PNG_COLOR_MASK_COLOR) == 0 || info.bit_depth != 8) return nullptr;
  if (info.color_type != PNG_COLOR_TYPE_RGB && info.color_type != PNG_COLOR_TYPE_RGB_ALPHA) {
    return nullptr;
  }
  int step = info.color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  // The buffer and the bitmap are both sized from row_bytes.
  if (info.row_bytes != info.width * step) return nullptr;

  size_t bytes = picture_packed_bytes(info.row_bytes, info.height);
  unsigned char* packed = static_cast<unsigned char*>(malloc(bytes));
  if (!packed) return nullptr;
  info.rows = packed;
  HBITMAP bitmap = nullptr;
  if (read_png_rows(file, &info)) {
    bitmap = bitmap_from_rows(packed, info.width, info.height, info.row_bytes, step);
  }
  free(packed);
  return bitmap;
}

HBITMAP read_jpeg_bitmap(FILE* file) {
  int width = 0;
  int height = 0;
  if (!read_jpeg_rows(file, nullptr, &width, &height)) return nullptr;
  int row_bytes = width * 3;  // width is at most PICTURE_MAX_SIDE
  size_t bytes = picture_packed_bytes(row_bytes, height);
  if (bytes == 0) return nullptr;
  unsigned char* packed = static_cast<unsigned char*>(malloc(bytes));
  if (!packed) return nullptr;
  HBITMAP bitmap = nullptr;
  if (read_jpeg_rows(file, packed, &width, &height)) {
    bitmap = bitmap_from_rows(packed, width, height, row_bytes, 3);
  }
  free(packed);
  return bitmap;
}

HBITMAP load_png_bitmap(const wchar_t* path) {
  return load_bitmap(path, read_png_bitmap);
}

HBITMAP load_jpeg_bitmap(const wchar_t* path) {
  return load_bitmap(path, read_jpeg_bitmap);
}
