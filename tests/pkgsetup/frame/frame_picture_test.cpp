// Pictures into bitmaps under the Win32 GDI: PNG and JPEG files made at
// test time, loaded from disk, and the bitmaps read back with GetDIBits.
#include "frame_picture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "picture_fixtures.h"

namespace {

std::wstring temp_path(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + L"pkg_picture_" + std::to_wstring(GetCurrentProcessId()) + L"_" + name;
}

// The file is written for one test and must be deletable afterwards: a
// loader that left it open would make DeleteFileW fail.
class PictureFile {
 public:
  PictureFile(const Bytes& bytes, const wchar_t* name) : path_(temp_path(name)) {
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (h != INVALID_HANDLE_VALUE) {
      WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
      CloseHandle(h);
    }
  }
  ~PictureFile() { DeleteFileW(path_.c_str()); }
  const wchar_t* path() const { return path_.c_str(); }
  bool deletable() { return DeleteFileW(path_.c_str()) != 0; }

 private:
  std::wstring path_;
};

// A bitmap's header and its pixels read back top row first, as GetDIBits
// gives them for a negative height, at the bitmap's own bit count.
struct ReadBack {
  int width = 0, height = 0, bits = 0;
  int stride = 0;
  std::vector<unsigned char> pixels;
  const unsigned char* at(int x, int y) const { return &pixels[(size_t)y * stride + (size_t)x * bits / 8]; }
};

ReadBack read_back(HBITMAP bitmap) {
  ReadBack r;
  DIBSECTION section = {};
  if (GetObjectW(bitmap, sizeof section, &section) != sizeof section) return r;
  // A DIB section of the size and depth asked for, stored bottom-up.
  EXPECT_GT(section.dsBmih.biHeight, 0);
  EXPECT_EQ(section.dsBmih.biCompression, (DWORD)BI_RGB);
  r.width = section.dsBm.bmWidth;
  r.height = section.dsBm.bmHeight;
  r.bits = section.dsBm.bmBitsPixel;
  r.stride = (r.width * r.bits + 31) / 32 * 4;
  r.pixels.assign((size_t)r.stride * r.height, 0);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = r.width;
  info.bmiHeader.biHeight = -r.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = (WORD)r.bits;
  info.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(nullptr);
  int lines = GetDIBits(dc, bitmap, 0, r.height, r.pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(lines, r.height);
  return r;
}

BOOL CALLBACK count_own_visible(HWND window, LPARAM counter) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId() && IsWindowVisible(window)) ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

// Visible top-level windows of this process: a loader must never add one.
int own_visible_windows() {
  int count = 0;
  EnumWindows(count_own_visible, reinterpret_cast<LPARAM>(&count));
  return count;
}

struct GoodCase {
  const char* name;
  bool jpeg;
  int width, height;
  int color_type;  // PNG only
  bool interlaced;
  bool palette_colours;
  int bits;       // of the bitmap
  int tolerance;  // per sample; JPEG is lossy
};
class LoadPicture : public ::testing::TestWithParam<GoodCase> {};
TEST_P(LoadPicture, ShowsThePictureUprightAtItsOwnSize) {
  const GoodCase& c = GetParam();
  Picture picture = c.palette_colours ? palette_picture(c.width, c.height) : pattern_picture(c.width, c.height);
  Bytes bytes = c.jpeg ? jpeg_file(picture, 3, c.interlaced) : png_file(picture, c.color_type, 8, c.interlaced);
  ASSERT_FALSE(bytes.empty());
  PictureFile file(bytes, c.jpeg ? L"good.jpg" : L"good.png");
  HBITMAP bitmap = c.jpeg ? load_jpeg_bitmap(file.path()) : load_png_bitmap(file.path());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(file.deletable());

  ReadBack got = read_back(bitmap);
  EXPECT_EQ(got.width, c.width);
  EXPECT_EQ(got.height, c.height);
  ASSERT_EQ(got.bits, c.bits);
  for (int y = 0; y < got.height; y++) {
    for (int x = 0; x < got.width; x++) {
      const unsigned char* p = got.at(x, y);
      const Rgba& want = picture.at(x, y);
      EXPECT_NEAR(p[0], want.b, c.tolerance) << "blue at " << x << "," << y;
      EXPECT_NEAR(p[1], want.g, c.tolerance) << "green at " << x << "," << y;
      EXPECT_NEAR(p[2], want.r, c.tolerance) << "red at " << x << "," << y;
      if (c.bits == 32) {
        EXPECT_EQ(p[3], want.a) << "alpha at " << x << "," << y;
      }
    }
  }
  DeleteObject(bitmap);
}
const GoodCase kGoodCases[] = {
    {"png_rgb_4x2", false, 4, 2, PNG_RGB, false, false, 24, 0},
    {"png_rgb_5x3", false, 5, 3, PNG_RGB, false, false, 24, 0},  // 15-byte rows
    {"png_rgb_6x5", false, 6, 5, PNG_RGB, false, false, 24, 0},  // 18-byte rows
    {"png_rgb_interlaced_9x7", false, 9, 7, PNG_RGB, true, false, 24, 0},
    {"png_rgba_5x3", false, 5, 3, PNG_RGB_ALPHA, false, false, 32, 0},
    {"png_rgba_interlaced_7x5", false, 7, 5, PNG_RGB_ALPHA, true, false, 32, 0},
    {"png_palette_5x3", false, 5, 3, PNG_PALETTE, false, true, 24, 0},
    {"jpeg_4x2", true, 4, 2, 0, false, false, 24, 12},
    {"jpeg_5x3", true, 5, 3, 0, false, false, 24, 12},
    {"jpeg_progressive_7x5", true, 7, 5, 0, true, false, 24, 12},
};
INSTANTIATE_TEST_SUITE_P(Table, LoadPicture, ::testing::ValuesIn(kGoodCases),
                         [](const ::testing::TestParamInfo<GoodCase>& i) { return std::string(i.param.name); });

TEST(LoadPngBitmap, StartsWithTheTopLeftPixelInBlueGreenRedOrder) {
  Picture picture = pattern_picture(4, 2);
  PictureFile file(png_file(picture, PNG_RGB, 8, false), L"top_left.png");
  HBITMAP bitmap = load_png_bitmap(file.path());
  ASSERT_NE(bitmap, nullptr);
  ReadBack got = read_back(bitmap);
  ASSERT_GE(got.pixels.size(), 3u);
  const Rgba& top_left = picture.at(0, 0);
  EXPECT_EQ(got.pixels[0], top_left.b);
  EXPECT_EQ(got.pixels[1], top_left.g);
  EXPECT_EQ(got.pixels[2], top_left.r);
  DeleteObject(bitmap);
}

TEST(LoadPngBitmap, InterlacedGivesTheSameBitmapAsNotInterlaced) {
  Picture picture = pattern_picture(13, 11);
  ReadBack got[2];
  for (int interlaced = 0; interlaced < 2; interlaced++) {
    PictureFile file(png_file(picture, PNG_RGB, 8, interlaced != 0), L"interlace.png");
    HBITMAP bitmap = load_png_bitmap(file.path());
    ASSERT_NE(bitmap, nullptr);
    got[interlaced] = read_back(bitmap);
    DeleteObject(bitmap);
  }
  EXPECT_EQ(got[0].width, got[1].width);
  EXPECT_EQ(got[0].height, got[1].height);
  EXPECT_EQ(got[0].pixels, got[1].pixels);
}

struct RefusedCase {
  const char* name;
  Bytes bytes;
  bool jpeg;  // which loader
};
std::vector<RefusedCase> refused_cases() {
  Picture picture = pattern_picture(5, 3);
  Bytes png = png_file(pattern_picture(40, 30), PNG_RGB, 8, false);
  Bytes truncated(png.begin(), png.begin() + png.size() / 2);
  Bytes garbage(500, 0x5a);
  return {
      {"png_grey", png_file(picture, PNG_GREY, 8, false), false},
      {"png_grey_alpha", png_file(picture, PNG_GREY_ALPHA, 8, false), false},
      {"png_rgb16", png_file(picture, PNG_RGB, 16, false), false},
      {"png_rgba16", png_file(picture, PNG_RGB_ALPHA, 16, false), false},
      {"png_100000x100000", png_header_file(100000, 100000, 8, PNG_RGB), false},
      {"png_wrapping_21846x65536", png_header_file(21846, 65536, 8, PNG_RGB), false},
      {"png_truncated", truncated, false},
      {"png_garbage", garbage, false},
      {"png_given_a_jpeg", jpeg_file(picture, 3, false), false},
      {"jpeg_grey", jpeg_file(picture, 1, false), true},
      {"jpeg_cmyk", jpeg_file(picture, 4, false), true},
      {"jpeg_garbage", garbage, true},
      {"jpeg_given_a_png", png, true},
      {"jpeg_empty", Bytes(), true},
  };
}
class LoadPictureRefuses : public ::testing::TestWithParam<RefusedCase> {};
TEST_P(LoadPictureRefuses, WithNoBitmapNothingOnScreenAndTheFileClosed) {
  const RefusedCase& c = GetParam();
  PictureFile file(c.bytes, L"refused.bin");
  int windows_before = own_visible_windows();
  HBITMAP bitmap = c.jpeg ? load_jpeg_bitmap(file.path()) : load_png_bitmap(file.path());
  EXPECT_EQ(bitmap, nullptr);
  if (bitmap) DeleteObject(bitmap);
  EXPECT_EQ(own_visible_windows(), windows_before);
  EXPECT_TRUE(file.deletable());
}
INSTANTIATE_TEST_SUITE_P(Table, LoadPictureRefuses, ::testing::ValuesIn(refused_cases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

TEST(LoadPictureRefuses, AMissingFile) {
  std::wstring missing = temp_path(L"missing.png");
  DeleteFileW(missing.c_str());
  EXPECT_EQ(load_png_bitmap(missing.c_str()), nullptr);
  EXPECT_EQ(load_jpeg_bitmap(missing.c_str()), nullptr);
}

TEST(ReadPictureBitmap, ReadsFromTheStartWhateverTheStreamPosition) {
  Picture picture = pattern_picture(5, 3);
  const Bytes files[2] = {png_file(picture, PNG_RGB, 8, false), jpeg_file(picture, 3, false)};
  for (int jpeg = 0; jpeg < 2; jpeg++) {
    FILE* stream = stream_of(files[jpeg]);  // positioned at its end
    ASSERT_NE(stream, nullptr);
    HBITMAP bitmap = jpeg ? read_jpeg_bitmap(stream) : read_png_bitmap(stream);
    fclose(stream);
    ASSERT_NE(bitmap, nullptr) << (jpeg ? "jpeg" : "png");
    EXPECT_EQ(read_back(bitmap).width, 5);
    DeleteObject(bitmap);
  }
}

}  // namespace
