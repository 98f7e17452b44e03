// Reading PNG and JPEG files into packed rows, and the pixel work that
// turns packed rows into a bitmap's store. Built natively (and under the
// sanitizers, which report any leak on the decoders' error returns) and for
// Windows.
#include "picture_rows.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "picture_fixtures.h"

namespace {

// ---- Pixel work --------------------------------------------------------

struct LayoutCase {
  int width;
  int height;
  int step;    // bytes per pixel
  int stride;  // expected bitmap row length
};
class PictureRowsToBitmap : public ::testing::TestWithParam<LayoutCase> {};
TEST_P(PictureRowsToBitmap, PutsRowsBottomUpAlignedWithRedAndBlueSwapped) {
  const LayoutCase& c = GetParam();
  ASSERT_EQ(picture_bitmap_stride(c.width, c.step * 8), c.stride);
  int row_bytes = c.width * c.step;
  std::vector<unsigned char> packed((size_t)row_bytes * c.height);
  for (size_t i = 0; i < packed.size(); i++) packed[i] = (unsigned char)(i * 7 + 1);
  // 0xEE marks bytes the copy must overwrite (padding included).
  std::vector<unsigned char> bitmap((size_t)c.stride * c.height, 0xEE);
  picture_rows_to_bitmap(bitmap.data(), c.stride, packed.data(), row_bytes, c.height, c.step);

  for (int y = 0; y < c.height; y++) {
    const unsigned char* from = &packed[(size_t)y * row_bytes];
    const unsigned char* to = &bitmap[(size_t)(c.height - 1 - y) * c.stride];
    for (int x = 0; x < c.width; x++) {
      const unsigned char* p = from + x * c.step;
      const unsigned char* q = to + x * c.step;
      EXPECT_EQ(q[0], p[2]) << "row " << y << " pixel " << x;
      EXPECT_EQ(q[1], p[1]) << "row " << y << " pixel " << x;
      EXPECT_EQ(q[2], p[0]) << "row " << y << " pixel " << x;
      if (c.step == 4) {
        EXPECT_EQ(q[3], p[3]) << "alpha, row " << y << " pixel " << x;
      }
    }
    for (int i = row_bytes; i < c.stride; i++) EXPECT_EQ(to[i], 0) << "padding of row " << y;
  }
}
const LayoutCase kLayoutCases[] = {
    {1, 1, 3, 4},
    {4, 2, 3, 12},   // rows already a multiple of 4 bytes
    {5, 3, 3, 16},   // 15 bytes a row: one byte of padding
    {2, 2, 3, 8},    // 6 bytes a row: two bytes of padding
    {3, 1, 3, 12},   // 9 bytes a row: three bytes of padding
    {5, 3, 4, 20},   // RGBA rows are always aligned; alpha carried
    {1, 4, 4, 4},
};
INSTANTIATE_TEST_SUITE_P(Table, PictureRowsToBitmap, ::testing::ValuesIn(kLayoutCases));

TEST(PictureSwapRedBlue, SwapsEveryWholePixelAndLeavesAPartialOneAlone) {
  unsigned char rgb[] = {1, 2, 3, 4, 5, 6, 7, 8};
  picture_swap_red_blue(rgb, sizeof rgb, 3);
  EXPECT_EQ(std::vector<unsigned char>(rgb, rgb + 8), (std::vector<unsigned char>{3, 2, 1, 6, 5, 4, 7, 8}));
  unsigned char rgba[] = {1, 2, 3, 9, 4, 5, 6, 10};
  picture_swap_red_blue(rgba, sizeof rgba, 4);
  EXPECT_EQ(std::vector<unsigned char>(rgba, rgba + 8), (std::vector<unsigned char>{3, 2, 1, 9, 6, 5, 4, 10}));
}

struct SizeCase {
  int a;
  int b;
  long long expected;
};
class PicturePackedBytes : public ::testing::TestWithParam<SizeCase> {};
TEST_P(PicturePackedBytes, NeverWrapAndRefuseWhatDoesNotFit) {
  const SizeCase& c = GetParam();
  EXPECT_EQ((long long)picture_packed_bytes(c.a, c.b), c.expected) << c.a << " bytes x " << c.b << " rows";
}
const SizeCase kPackedCases[] = {
    {15, 3, 45},
    {32768, 8192, 268435456},  // the largest picture accepted: 8192 × 8192 RGBA
    {0, 3, 0},
    {15, 0, 0},
    {-15, 3, 0},
    {15, -3, 0},
    // 65538 × 65536 is 2^32 + 131072: 128 KiB in 32-bit arithmetic.
    {65538, 65536, 0},
    {300000, 100000, 0},
    {INT_MAX, 2, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, PicturePackedBytes, ::testing::ValuesIn(kPackedCases));

class PictureBitmapStride : public ::testing::TestWithParam<SizeCase> {};
TEST_P(PictureBitmapStride, PadsRowsToFourBytesAndRefusesWhatDoesNotFit) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(picture_bitmap_stride(c.a, c.b), c.expected) << c.a << " pixels at " << c.b << " bits";
}
const SizeCase kStrideCases[] = {
    {4, 24, 12},
    {5, 24, 16},
    {1, 24, 4},
    {5, 32, 20},
    {8192, 32, 32768},
    {0, 24, 0},
    {5, 0, 0},
    {-1, 24, 0},
    {INT_MAX / 2, 32, 0},
};
INSTANTIATE_TEST_SUITE_P(Table, PictureBitmapStride, ::testing::ValuesIn(kStrideCases));

// ---- PNG rows ------------------------------------------------------------

// The rows a decoder must deliver for an 8-bit picture: RGB or RGBA bytes.
std::vector<unsigned char> expected_rows(const Picture& p, int step) {
  std::vector<unsigned char> rows;
  for (const Rgba& c : p.pixels) {
    rows.insert(rows.end(), {c.r, c.g, c.b});
    if (step == 4) rows.push_back(c.a);
  }
  return rows;
}

struct PngCase {
  const char* name;
  int width, height, color_type, bit_depth;
  bool interlaced;
  bool palette_colours;  // the picture uses the palette table
  // Reported after the header:
  int reported_type, reported_depth, reported_row_bytes;
};
class ReadPngRows : public ::testing::TestWithParam<PngCase> {};
TEST_P(ReadPngRows, ReportsTheHeaderAndDeliversTheRows) {
  const PngCase& c = GetParam();
  Picture picture = c.palette_colours ? palette_picture(c.width, c.height) : pattern_picture(c.width, c.height);
  Bytes file_bytes = png_file(picture, c.color_type, c.bit_depth, c.interlaced);
  ASSERT_FALSE(file_bytes.empty());
  FILE* file = stream_of(file_bytes);
  ASSERT_NE(file, nullptr);

  PNG_ROWS info = {};
  ASSERT_EQ(read_png_rows(file, &info), 1);
  EXPECT_EQ(info.width, c.width);
  EXPECT_EQ(info.height, c.height);
  EXPECT_EQ(info.color_type, c.reported_type);
  EXPECT_EQ(info.bit_depth, c.reported_depth);
  EXPECT_EQ(info.row_bytes, c.reported_row_bytes);

  std::vector<unsigned char> rows((size_t)info.row_bytes * info.height);
  info.rows = rows.data();
  ASSERT_EQ(read_png_rows(file, &info), 1);  // the stream is at its end: read from the start
  if (c.reported_depth == 8 && (c.reported_type == PNG_RGB || c.reported_type == PNG_RGB_ALPHA)) {
    EXPECT_EQ(rows, expected_rows(picture, c.reported_type == PNG_RGB_ALPHA ? 4 : 3));
  } else if (c.reported_depth == 8 && c.reported_type == PNG_GREY) {
    for (int i = 0; i < c.width * c.height; i++) EXPECT_EQ(rows[i], picture.pixels[i].r);
  }
  fclose(file);
}
const PngCase kPngCases[] = {
    {"rgb_4x2", 4, 2, PNG_RGB, 8, false, false, PNG_RGB, 8, 12},
    {"rgb_5x3", 5, 3, PNG_RGB, 8, false, false, PNG_RGB, 8, 15},
    {"rgba_5x3", 5, 3, PNG_RGB_ALPHA, 8, false, false, PNG_RGB_ALPHA, 8, 20},
    {"rgb_interlaced_9x7", 9, 7, PNG_RGB, 8, true, false, PNG_RGB, 8, 27},
    {"rgba_interlaced_3x9", 3, 9, PNG_RGB_ALPHA, 8, true, false, PNG_RGB_ALPHA, 8, 12},
    // Palettes come out expanded to 8-bit RGB, whatever their index depth.
    {"palette8_5x3", 5, 3, PNG_PALETTE, 8, false, true, PNG_RGB, 8, 15},
    {"palette4_7x3", 7, 3, PNG_PALETTE, 4, false, true, PNG_RGB, 8, 21},
    {"palette4_interlaced_7x5", 7, 5, PNG_PALETTE, 4, true, true, PNG_RGB, 8, 21},
    // Other pictures keep their samples; the bitmap functions refuse them.
    {"grey_5x3", 5, 3, PNG_GREY, 8, false, false, PNG_GREY, 8, 5},
    {"grey_alpha_5x3", 5, 3, PNG_GREY_ALPHA, 8, false, false, PNG_GREY_ALPHA, 8, 10},
    {"rgb16_5x3", 5, 3, PNG_RGB, 16, false, false, PNG_RGB, 16, 30},
};
INSTANTIATE_TEST_SUITE_P(Table, ReadPngRows, ::testing::ValuesIn(kPngCases),
                         [](const ::testing::TestParamInfo<PngCase>& i) { return std::string(i.param.name); });

TEST(ReadPngRowsInterlace, GivesTheSameRowsAsTheSamePictureWithoutInterlacing) {
  Picture picture = pattern_picture(13, 11);
  std::vector<unsigned char> got[2];
  for (int interlaced = 0; interlaced < 2; interlaced++) {
    FILE* file = stream_of(png_file(picture, PNG_RGB, 8, interlaced != 0));
    ASSERT_NE(file, nullptr);
    PNG_ROWS info = {};
    ASSERT_EQ(read_png_rows(file, &info), 1);
    got[interlaced].resize((size_t)info.row_bytes * info.height);
    info.rows = got[interlaced].data();
    ASSERT_EQ(read_png_rows(file, &info), 1);
    fclose(file);
  }
  EXPECT_EQ(got[0], got[1]);
  EXPECT_EQ(got[0], expected_rows(picture, 3));
}

struct RefusedCase {
  const char* name;
  Bytes bytes;
  int header_result;  // of the header-only call; the full read then gives 0
};
std::vector<RefusedCase> refused_png_cases() {
  Bytes png = png_file(pattern_picture(40, 30), PNG_RGB, 8, false);
  Bytes truncated(png.begin(), png.begin() + png.size() / 2);
  Bytes corrupted = png;
  corrupted[png.size() / 2] ^= 0x55;  // inside the picture data: checksum or inflate error
  Bytes bad_header = png;
  bad_header[20] ^= 1;  // the header chunk's checksum no longer matches
  return {
      {"empty", Bytes(), 0},
      {"garbage", Bytes(300, 0x5a), 0},
      {"signature_only", Bytes(png.begin(), png.begin() + 8), 0},
      {"short_signature", Bytes(png.begin(), png.begin() + 5), 0},
      {"bad_header_checksum", bad_header, 0},
      // Sizes from the header are checked before any buffer exists.
      {"huge_100000x100000", png_header_file(100000, 100000, 8, PNG_RGB), 0},
      // 21846 × 3 = 65538 bytes a row; × 65536 rows wraps to 128 KiB in 32 bits.
      {"wrapping_21846x65536", png_header_file(21846, 65536, 8, PNG_RGB), 0},
      {"wide_8193x1", png_header_file(8193, 1, 8, PNG_RGB), 0},
      {"tall_1x8193", png_header_file(1, 8193, 8, PNG_RGB_ALPHA), 0},
      // Within the limit the header is fine, and the missing data fails the read.
      {"no_data_8192x1", png_header_file(8192, 1, 8, PNG_RGB), 1},
      {"truncated", truncated, 1},
      {"corrupted", corrupted, 1},
  };
}
class ReadPngRowsRefuses : public ::testing::TestWithParam<RefusedCase> {};
TEST_P(ReadPngRowsRefuses, WithoutWritingOutsideTheBuffer) {
  FILE* file = stream_of(GetParam().bytes);
  ASSERT_NE(file, nullptr);
  PNG_ROWS info = {};
  ASSERT_EQ(read_png_rows(file, &info), GetParam().header_result);
  if (GetParam().header_result == 1) {
    // Exactly the buffer's size on the heap: the sanitizers see any overrun.
    std::vector<unsigned char> rows((size_t)info.row_bytes * info.height);
    info.rows = rows.data();
    EXPECT_EQ(read_png_rows(file, &info), 0);
  }
  fclose(file);
}
INSTANTIATE_TEST_SUITE_P(Table, ReadPngRowsRefuses, ::testing::ValuesIn(refused_png_cases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

TEST(ReadPngRowsRefuses, APictureThatChangedSinceTheHeaderWasRead) {
  FILE* file = stream_of(png_file(pattern_picture(6, 4), PNG_RGB, 8, false));
  ASSERT_NE(file, nullptr);
  PNG_ROWS info = {};
  ASSERT_EQ(read_png_rows(file, &info), 1);
  // The buffer was made for a picture one row shorter than the file's.
  info.height -= 1;
  std::vector<unsigned char> rows((size_t)info.row_bytes * info.height, 0xEE);
  info.rows = rows.data();
  EXPECT_EQ(read_png_rows(file, &info), 0);
  EXPECT_EQ(rows, std::vector<unsigned char>(rows.size(), 0xEE));
  fclose(file);
}

TEST(ReadPngRowsRefuses, ReportsDecoderErrorsOnTheStandardErrorStream) {
  Bytes png = png_file(pattern_picture(40, 30), PNG_RGB, 8, false);
  png[png.size() / 2] ^= 0x55;
  FILE* file = stream_of(png);
  ASSERT_NE(file, nullptr);
  PNG_ROWS info = {};
  ASSERT_EQ(read_png_rows(file, &info), 1);
  std::vector<unsigned char> rows((size_t)info.row_bytes * info.height);
  info.rows = rows.data();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_png_rows(file, &info), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  fclose(file);
}

// ---- JPEG rows -----------------------------------------------------------

// JPEG is lossy: at quality 100 without subsampling each sample stays close.
void expect_near_rows(const std::vector<unsigned char>& rows, const Picture& picture) {
  ASSERT_EQ(rows.size(), picture.pixels.size() * 3);
  for (size_t i = 0; i < picture.pixels.size(); i++) {
    const Rgba& c = picture.pixels[i];
    EXPECT_NEAR(rows[i * 3 + 0], c.r, 12) << "pixel " << i;
    EXPECT_NEAR(rows[i * 3 + 1], c.g, 12) << "pixel " << i;
    EXPECT_NEAR(rows[i * 3 + 2], c.b, 12) << "pixel " << i;
  }
}

struct JpegCase {
  const char* name;
  int width, height;
  bool progressive;
};
class ReadJpegRows : public ::testing::TestWithParam<JpegCase> {};
TEST_P(ReadJpegRows, ReportsTheSizeAndDeliversRgbRows) {
  const JpegCase& c = GetParam();
  Picture picture = pattern_picture(c.width, c.height);
  FILE* file = stream_of(jpeg_file(picture, 3, c.progressive));
  ASSERT_NE(file, nullptr);
  int width = 0, height = 0;
  ASSERT_EQ(read_jpeg_rows(file, nullptr, &width, &height), 1);
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  std::vector<unsigned char> rows((size_t)width * height * 3);
  ASSERT_EQ(read_jpeg_rows(file, rows.data(), &width, &height), 1);
  expect_near_rows(rows, picture);
  fclose(file);
}
const JpegCase kJpegCases[] = {
    {"rgb_4x2", 4, 2, false},
    {"rgb_5x3", 5, 3, false},
    {"rgb_17x9", 17, 9, false},
    {"progressive_5x3", 5, 3, true},
};
INSTANTIATE_TEST_SUITE_P(Table, ReadJpegRows, ::testing::ValuesIn(kJpegCases),
                         [](const ::testing::TestParamInfo<JpegCase>& i) { return std::string(i.param.name); });

// The JPEG with the size in its frame header replaced (the first start-of-
// frame marker: length, precision, then height and width, big-endian).
Bytes with_jpeg_size(Bytes jpeg, int width, int height) {
  for (size_t i = 0; i + 9 < jpeg.size(); i++) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = (uint8_t)(height >> 8);
      jpeg[i + 6] = (uint8_t)height;
      jpeg[i + 7] = (uint8_t)(width >> 8);
      jpeg[i + 8] = (uint8_t)width;
      return jpeg;
    }
  }
  return Bytes();
}

std::vector<RefusedCase> refused_jpeg_cases() {
  Picture picture = pattern_picture(5, 3);
  Bytes jpeg = jpeg_file(pattern_picture(40, 30), 3, false);
  return {
      // Sizes from the header are checked before anything is allocated.
      {"huge_60000x60000", with_jpeg_size(jpeg, 60000, 60000), 0},
      {"huge_progressive_60000x60000", with_jpeg_size(jpeg_file(picture, 3, true), 60000, 60000), 0},
      {"wide_8193x30", with_jpeg_size(jpeg, 8193, 30), 0},
      {"empty", Bytes(), 0},
      {"garbage", Bytes(300, 0x5a), 0},
      {"png", png_file(picture, PNG_RGB, 8, false), 0},
      {"start_marker_only", Bytes(jpeg.begin(), jpeg.begin() + 2), 0},
      {"grey", jpeg_file(picture, 1, false), 0},
      {"cmyk", jpeg_file(picture, 4, false), 0},
  };
}
class ReadJpegRowsRefuses : public ::testing::TestWithParam<RefusedCase> {};
TEST_P(ReadJpegRowsRefuses, AndReportsNothingButZero) {
  ASSERT_FALSE(GetParam().bytes.empty() && std::string(GetParam().name) != "empty");
  FILE* file = stream_of(GetParam().bytes);
  ASSERT_NE(file, nullptr);
  int width = 0, height = 0;
  EXPECT_EQ(read_jpeg_rows(file, nullptr, &width, &height), GetParam().header_result);
  fclose(file);
}
INSTANTIATE_TEST_SUITE_P(Table, ReadJpegRowsRefuses, ::testing::ValuesIn(refused_jpeg_cases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

TEST(ReadJpegRowsRefuses, ReportsDecoderErrorsOnTheStandardErrorStream) {
  FILE* file = stream_of(Bytes(300, 0x5a));
  ASSERT_NE(file, nullptr);
  int width = 0, height = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_jpeg_rows(file, nullptr, &width, &height), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  fclose(file);
}

TEST(ReadJpegRowsRefuses, APictureOfAnotherSizeThanTheBuffer) {
  FILE* file = stream_of(jpeg_file(pattern_picture(6, 4), 3, false));
  ASSERT_NE(file, nullptr);
  int width = 6, height = 3;  // one row short
  std::vector<unsigned char> rows((size_t)width * height * 3, 0xEE);
  EXPECT_EQ(read_jpeg_rows(file, rows.data(), &width, &height), 0);
  EXPECT_EQ(rows, std::vector<unsigned char>(rows.size(), 0xEE));
  fclose(file);
}

}  // namespace
