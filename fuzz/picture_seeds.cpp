// Writes the seed pictures of picture_fuzz into the directory given as the
// only argument: small PNGs of every colour type and JPEGs, made with the
// same writers as the picture tests.
#include <stdio.h>

#include <string>

#include "picture_fixtures.h"

static bool save(const std::string& path, const Bytes& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  const Picture p = pattern_picture(5, 3);
  const Picture q = palette_picture(7, 5);
  bool ok = save(dir + "/seed-rgb.png", png_file(p, PNG_RGB, 8, false)) &&
            save(dir + "/seed-rgba-interlaced.png", png_file(p, PNG_RGB_ALPHA, 8, true)) &&
            save(dir + "/seed-palette4.png", png_file(q, PNG_PALETTE, 4, false)) &&
            save(dir + "/seed-palette8-interlaced.png", png_file(q, PNG_PALETTE, 8, true)) &&
            save(dir + "/seed-grey.png", png_file(p, PNG_GREY, 8, false)) &&
            save(dir + "/seed-grey-alpha.png", png_file(p, PNG_GREY_ALPHA, 8, false)) &&
            save(dir + "/seed-rgb16.png", png_file(p, PNG_RGB, 16, false)) &&
            save(dir + "/seed-header-only.png", png_header_file(300, 200, 8, PNG_RGB)) &&
            save(dir + "/seed-rgb.jpg", jpeg_file(p, 3, false)) &&
            save(dir + "/seed-progressive.jpg", jpeg_file(pattern_picture(17, 9), 3, true)) &&
            save(dir + "/seed-grey.jpg", jpeg_file(p, 1, false)) &&
            save(dir + "/seed-cmyk.jpg", jpeg_file(p, 4, false));
  return ok ? 0 : 1;
}
