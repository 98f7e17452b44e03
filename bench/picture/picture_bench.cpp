// Decoding a 600 × 200 setup banner (PNG and JPEG) into a bitmap under the
// Win32 GDI: time per load, and the peak memory of one load against the
// picture's pixel bytes (600 × 200 × 3). Usage: picture_bench png|jpeg DIR
// (DIR: a scratch directory for the banner files, written first by
// picture_bench make DIR).
#include <windows.h>
#include <psapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame_picture.h"
#include "picture_fixtures.h"

namespace {

// The banner, and a large picture of the same kind: at 600 × 200 some of
// the pixel buffer may land on heap pages that are already resident, which
// hides them from the peak; at 3000 × 1000 that blur is negligible.
struct Size {
  const wchar_t* name;
  int width;
  int height;
};
const Size SIZES[] = {{L"banner", 600, 200}, {L"large", 3000, 1000}};
const int RUNS = 30;

// A banner-like picture: smooth gradients with a few hard-edged bands, so
// that it compresses like a real one rather than like noise.
Picture banner(int width, int height) {
  Picture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      bool band = (x / 40 + y / 25) % 7 == 0;
      p.pixels.push_back(Rgba{(uint8_t)(band ? 250 : x * 255 / width), (uint8_t)(y * 255 / height),
                              (uint8_t)(band ? 20 : 128 + (x - y) % 100), 255});
    }
  }
  return p;
}

bool save(const std::wstring& path, const Bytes& bytes) {
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// Resident and peak resident size of this process in KiB. Under Wine they
// are the host process's resident set and its high-water mark.
struct Resident {
  long now_kib;
  long peak_kib;
};
Resident resident() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return Resident{-1, -1};
  return Resident{(long)(counters.WorkingSetSize / 1024), (long)(counters.PeakWorkingSetSize / 1024)};
}

double now_ms() {
  static LARGE_INTEGER frequency = {};
  if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return 1000.0 * (double)t.QuadPart / (double)frequency.QuadPart;
}

// Writes the pictures of SIZES and a tiny picture of each kind into dir.
int make_files(const std::wstring& dir) {
  Picture tiny = pattern_picture(8, 8);
  bool ok = save(dir + L"\\tiny.png", png_file(tiny, PNG_RGB, 8, false)) &&
            save(dir + L"\\tiny.jpg", jpeg_file(tiny, 3, false));
  for (const Size& size : SIZES) {
    Picture picture = banner(size.width, size.height);
    std::wstring base = dir + L"\\" + size.name;
    ok = ok && save(base + L".png", png_file(picture, PNG_RGB, 8, false)) &&
         save(base + L".jpg", jpeg_file(picture, 3, false));
  }
  if (!ok) fprintf(stderr, "picture_bench: cannot write the picture files\n");
  return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"make") == 0) return make_files(argv[2]);
  const Size* size = argc == 4 ? nullptr : &SIZES[0];
  for (const Size& s : SIZES) {
    if (argc == 4 && wcscmp(argv[3], s.name) == 0) size = &s;
  }
  if (argc < 3 || argc > 4 || !size || (wcscmp(argv[1], L"png") != 0 && wcscmp(argv[1], L"jpeg") != 0)) {
    fprintf(stderr, "usage: picture_bench make DIR | picture_bench png|jpeg DIR [banner|large]\n");
    return 2;
  }
  // The files are made by another run of this program: whatever making
  // them allocated and freed would otherwise be reused by the load below
  // and hide from the peak.
  bool jpeg = wcscmp(argv[1], L"jpeg") == 0;
  HBITMAP (*load)(const wchar_t*) = jpeg ? load_jpeg_bitmap : load_png_bitmap;
  std::wstring dir = argv[2];
  std::wstring file = dir + L"\\" + size->name + (jpeg ? L".jpg" : L".png");
  std::wstring tiny = dir + (jpeg ? L"\\tiny.jpg" : L"\\tiny.png");
  WIN32_FILE_ATTRIBUTE_DATA attributes = {};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &attributes)) {
    fprintf(stderr, "picture_bench: no banner file; run picture_bench make DIR first\n");
    return 1;
  }
  unsigned long file_bytes = attributes.nFileSizeLow;

  // Every code path once on a tiny picture: the DLLs, the screen device
  // context and the decoders' code are in memory before anything is measured.
  HBITMAP warm = load(tiny.c_str());
  if (!warm) {
    fprintf(stderr, "picture_bench: the tiny picture gives no bitmap\n");
    return 1;
  }
  DeleteObject(warm);

  // Peak memory of the first load of the banner in this process: nothing
  // freed earlier can be reused for it, so every page it touches counts.
  // The figure is exact when the peak so far equals the present size (no
  // earlier high that the load could hide under).
  Resident before = resident();
  HBITMAP bitmap = load(file.c_str());
  Resident after = resident();
  if (!bitmap) {
    fprintf(stderr, "picture_bench: the banner gives no bitmap\n");
    return 1;
  }
  DeleteObject(bitmap);

  std::vector<double> times;
  for (int i = 0; i < RUNS; i++) {
    double start = now_ms();
    HBITMAP b = load(file.c_str());
    double end = now_ms();
    if (!b) return 1;
    DeleteObject(b);
    times.push_back(end - start);
  }
  std::sort(times.begin(), times.end());

  const double pixel_kib = size->width * size->height * 3 / 1024.0;
  printf("%s %dx%d (%lu bytes): load into a bitmap median %.2f ms, best %.2f ms over %d loads\n",
         jpeg ? "jpeg" : "png", size->width, size->height, file_bytes, times[RUNS / 2], times[0], RUNS);
  if (before.now_kib > 0 && after.peak_kib > 0) {
    long grown = after.peak_kib - before.now_kib;
    double ratio = grown / pixel_kib;
    printf("%s peak memory of one load: %ld KiB above the start, %.2f x the %.1f KiB of pixels "
           "(goal <= about 2) %s%s\n",
           jpeg ? "jpeg" : "png", grown, ratio, pixel_kib, ratio <= 2.25 ? "PASS" : "FAIL",
           before.peak_kib == before.now_kib ? "" : " (an earlier peak may hide part of it)");
    return ratio <= 2.25 ? 0 : 1;
  }
  printf("%s peak memory: not measurable here\n", jpeg ? "jpeg" : "png");
  return 1;
}
