// The floor of an unattended installation: the work the setup program's
// design fixes, done with bare Win32 calls and nothing else, so that the
// benchmark can show how much of our time is the mechanism itself.
//
//   floor.exe PACKAGE TARGET [--free | --no-window --big-chunks --time-on-handle]
//
// What is fixed and therefore done here as the setup program does it:
// - the digest over the whole file through CNG: the stub in one read, the
//   rest in 4096-byte reads;
// - every directory made before the first file;
// - per file: the status line and the progress bar of a (hidden) window set,
//   the window's messages dispatched, the file created, its stored bytes read
//   in 4096-byte chunks and expanded through a 4096-byte window, each window
//   written as it fills, the file closed, then opened again for its times.
// What is left out: everything our code adds around that (failure reports,
// link checks, name checks, the script, batches, the 3 s the design waits).
// --free drops what the design fixes and NSIS does not do: no window, 64 KiB
// reads (digest included) and window, times set through the handle the file was written with.
// It checks the floor program itself: free of those choices it should run
// about as fast as NSIS does with the same zlib and the same Wine calls.
// The three options take one of those choices each.
#include <windows.h>
#include <bcrypt.h>
#include <commctrl.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "package.h"
#include "package_tree.h"

namespace {

constexpr DWORD FIXED_CHUNK = 4096;
constexpr DWORD FREE_CHUNK = 65536;

struct FLOOR {
  HANDLE package;
  int64_t data_start;
  wchar_t target[MAX_PATH];
  bool output;
  HWND window, label, bar;
  uint64_t running, grand;
  DWORD chunk;  // read size and inflate window
  bool time_on_handle;
  unsigned char input[FREE_CHUNK];
  unsigned char output_window[FREE_CHUNK];
};

bool read_all(HANDLE file, void* to, DWORD n) {
  DWORD got = 0;
  return ReadFile(file, to, n, &got, nullptr) && got == n;
}

// The digest as the setup program takes it; returns false when CNG fails.
bool hash_package(HANDLE file, DWORD read_size) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0) < 0 ||
      BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0)
    return false;
  BCryptHashData(hash, reinterpret_cast<UCHAR*>(const_cast<char*>(PACKAGE_BANNER)), PACKAGE_BANNER_SIZE, 0);
  unsigned char* stub = static_cast<unsigned char*>(malloc(STUB_SIZE));
  if (!stub || !read_all(file, stub, STUB_SIZE)) return false;
  BCryptHashData(hash, stub, STUB_SIZE, 0);
  free(stub);
  unsigned char stored[PACKAGE_DIGEST_SIZE];
  if (!read_all(file, stored, sizeof stored)) return false;
  static unsigned char chunk[FREE_CHUNK];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, read_size, &got, nullptr) || got == 0) break;
    BCryptHashData(hash, chunk, got, 0);
    if (got < read_size) break;
  }
  unsigned char digest[20];
  const bool done = BCryptFinishHash(hash, digest, sizeof digest, 0) >= 0;
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return done && memcmp(digest, stored, sizeof digest) == 0;
}

void full_path(const FLOOR* f, const char* relative, wchar_t* out) {
  wchar_t wide[MAX_PATH];
  MultiByteToWideChar(CP_UTF8, 0, relative, -1, wide, MAX_PATH);
  wsprintfW(out, L"%s\\%s", f->target, wide);
}

void expand(FLOOR* f, const TREE_RECORD* record, HANDLE out) {
  const DWORD chunk = f->chunk;
  LARGE_INTEGER at;
  at.QuadPart = f->data_start + record->offset;
  SetFilePointerEx(f->package, at, nullptr, FILE_BEGIN);
  uint32_t left = record->stored_size;
  DWORD put = 0;
  if (!(record->word & FILE_DEFLATED)) {
    while (left > 0) {
      DWORD got = 0;
      if (!ReadFile(f->package, f->input, left < chunk ? left : chunk, &got, nullptr) || got == 0)
        return;
      WriteFile(out, f->input, got, &put, nullptr);
      left -= got;
    }
    return;
  }
  z_stream z = {};
  inflateInit2(&z, -15);
  int result = Z_OK;
  while (left > 0 && result != Z_STREAM_END) {
    DWORD got = 0;
    if (!ReadFile(f->package, f->input, left < chunk ? left : chunk, &got, nullptr) || got == 0)
      break;
    left -= got;
    z.next_in = f->input;
    z.avail_in = got;
    do {
      z.next_out = f->output_window;
      z.avail_out = chunk;
      result = inflate(&z, Z_NO_FLUSH);
      if (chunk - z.avail_out > 0)
        WriteFile(out, f->output_window, chunk - z.avail_out, &put, nullptr);
    } while (result == Z_OK && z.avail_in > 0);
    if (result != Z_OK && result != Z_STREAM_END) break;
  }
  inflateEnd(&z);
}

int visit(void* context, const TREE_RECORD* record, const char* path) {
  FLOOR* f = static_cast<FLOOR*>(context);
  if (!path) return 0;
  wchar_t full[MAX_PATH + 512];
  full_path(f, path, full);
  if (record->tag == TREE_DIR) {
    if (!f->output) CreateDirectoryW(full, nullptr);
    return 0;
  }
  f->running += record->stored_size;
  if (!f->output) return 0;
  if (f->window) {
    wchar_t name[TREE_NAME_MAX + 1], status[1024];
    MultiByteToWideChar(CP_UTF8, 0, record->name, -1, name, TREE_NAME_MAX + 1);
    wsprintfW(status, L"%s %s", L"Copying", name);
    SetWindowTextW(f->label, status);
    SendMessageW(f->bar, PBM_SETPOS, static_cast<WPARAM>(f->running * 100 / f->grand), 0);
    MSG msg;
    while (PeekMessageW(&msg, f->window, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  HANDLE out = CreateFileW(full, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (out == INVALID_HANDLE_VALUE) return 0;
  if (record->stored_size != 0) expand(f, record, out);
  SYSTEMTIME calendar = {};
  calendar.wYear = record->time.year;
  calendar.wMonth = record->time.month;
  calendar.wDay = record->time.day;
  calendar.wHour = record->time.hour;
  calendar.wMinute = record->time.minute;
  calendar.wSecond = record->time.second;
  calendar.wMilliseconds = record->time.hundredths * 10;
  FILETIME utc;
  SystemTimeToFileTime(&calendar, &utc);
  if (f->time_on_handle) SetFileTime(out, &utc, &utc, &utc);
  CloseHandle(out);
  if (f->time_on_handle) return 0;
  HANDLE times = CreateFileW(full, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (times != INVALID_HANDLE_VALUE) {
    SetFileTime(times, &utc, &utc, &utc);
    CloseHandle(times);
  }
  return 0;
}

void make_window(FLOOR* f, HINSTANCE instance) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"FloorWindow";
  RegisterClassW(&window_class);
  f->window = CreateWindowExW(0, L"FloorWindow", L"Setup", 0x00C80000, 0, 0, 400, 120, nullptr,
                              nullptr, instance, nullptr);
  f->label = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 8, 8, 380, 16, f->window,
                             nullptr, instance, nullptr);
  f->bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 8, 40, 380, 16,
                           f->window, nullptr, instance, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr,
            "usage: floor.exe PACKAGE TARGET [--free | --no-window --big-chunks --time-on-handle]\n");
    return 2;
  }
  static FLOOR f;
  f.package = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // Each of the free choices can also be taken alone, to weigh it.
  bool window = true;
  f.chunk = FIXED_CHUNK;
  for (int i = 3; i < argc; i++) {
    const bool all = wcscmp(argv[i], L"--free") == 0;
    if (all || wcscmp(argv[i], L"--no-window") == 0) window = false;
    if (all || wcscmp(argv[i], L"--big-chunks") == 0) f.chunk = FREE_CHUNK;
    if (all || wcscmp(argv[i], L"--time-on-handle") == 0) f.time_on_handle = true;
  }
  if (f.package == INVALID_HANDLE_VALUE || !hash_package(f.package, f.chunk)) {
    fprintf(stderr, "floor: no valid package\n");
    return 1;
  }
  if (window) make_window(&f, GetModuleHandleW(nullptr));
  GetFullPathNameW(argv[2], MAX_PATH, f.target, nullptr);

  // The blocks are parsed with the package code; their cost is negligible.
  char package_path[MAX_PATH * 3];
  WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, package_path, sizeof package_path, nullptr, nullptr);
  PLATFORM_FILE* file = platform_open_read(package_path);
  uint8_t *script = nullptr, *tree = nullptr;
  uint32_t script_length = 0, tree_length = 0;
  uint8_t data_length[4];
  if (!file || platform_seek(file, PACKAGE_SCRIPT_OFFSET) != 0 ||
      read_block(file, &script, &script_length) != 0 || read_block(file, &tree, &tree_length) != 0 ||
      platform_read(file, data_length, 4) != 4) {
    fprintf(stderr, "floor: unreadable blocks\n");
    return 1;
  }
  f.data_start = platform_tell(file);
  platform_close(file);

  CreateDirectoryW(f.target, nullptr);
  tree_walk(tree, tree_length, visit, &f);
  f.grand = f.running + 1;
  f.running = 0;
  f.output = true;
  tree_walk(tree, tree_length, visit, &f);
  CloseHandle(f.package);
  if (f.window) DestroyWindow(f.window);
  free(script);
  free(tree);
  return 0;
}
