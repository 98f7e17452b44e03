// Pictures into bitmaps (Windows): a PNG or JPEG file decoded into a DIB
// section that shows the picture upright at its own size. Only colour
// pictures with 8-bit samples give a bitmap; anything else gives null and
// the caller shows no picture. Decoder messages go to the standard error
// stream only; nothing is ever shown on screen.
#pragma once

#include <windows.h>

#include <stdio.h>

#include "picture_rows.h"  // PNG_ROWS, read_png_rows, read_jpeg_rows

// Decodes the PNG picture in file (read from its start) into a bitmap:
// 24 bits per pixel for RGB and palette pictures, 32 for RGB with alpha
// (the alpha carried unchanged, not premultiplied). Returns the bitmap,
// owned by the caller (DeleteObject), or null.
HBITMAP read_png_bitmap(FILE* file);
// Decodes the JPEG picture in file (read from its start) into a 24-bit
// bitmap. Returns the bitmap, owned by the caller, or null.
HBITMAP read_jpeg_bitmap(FILE* file);

// The same from a file path; null also when the file cannot be opened. The
// file is closed before they return.
HBITMAP load_png_bitmap(const wchar_t* path);
HBITMAP load_jpeg_bitmap(const wchar_t* path);
