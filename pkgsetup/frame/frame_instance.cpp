#include "frame_instance.h"

#include "frame_app.h"
#include "frame_instance_names.h"

static const DWORD CHANNEL_WAIT_MS = 1000;

static wchar_t instance_event_name[INSTANCE_NAME_CAPACITY];
static wchar_t instance_section_name[INSTANCE_NAME_CAPACITY];
static wchar_t instance_class_name[INSTANCE_NAME_CAPACITY + 64];
static HANDLE instance_event = nullptr;
static HANDLE instance_section_handle = nullptr;
static unsigned char* instance_view = nullptr;
static HWND instance_window = nullptr;

// The module that holds this code (the executable, or a library built from
// the toolkit), found from an address inside it.
static HMODULE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&instance_window_proc), &module);
  return module;
}

int instance_connect(const wchar_t* path) {
  instance_names(reinterpret_cast<const char16_t*>(path), reinterpret_cast<char16_t*>(instance_event_name),
                 reinterpret_cast<char16_t*>(instance_section_name));
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, instance_event_name);
  if (!event) return INSTANCE_NONE;
  if (WaitForSingleObject(event, CHANNEL_WAIT_MS) == WAIT_OBJECT_0) {
    // The probe only proves the first instance is alive; it gives the lock
    // back at once. The handle stays open until this short-lived start ends.
    SetEvent(event);
    return INSTANCE_ANSWERED;
  }
  CloseHandle(event);
  return INSTANCE_SILENT;
}

static void enable_global_names() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  LookupPrivilegeValueW(nullptr, L"SeCreateGlobalPrivilege", &privileges.Privileges[0].Luid);
  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  CloseHandle(token);
}

int instance_open() {
  enable_global_names();
  // No security descriptor: the objects keep the process's default security,
  // so only this user (and administrators) can reach the channel.
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
  instance_event = CreateEventW(&attributes, FALSE, TRUE, instance_event_name);
  if (!instance_event) return -1;
  // Without a section the setup still runs: only forwarded commands are
  // lost, and the program ignores those anyway. Ending here would leave the
  // user with a setup that cannot start at all.
  instance_section_handle = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                               INSTANCE_SECTION_SIZE, instance_section_name);
  if (instance_section_handle) {
    instance_view = static_cast<unsigned char*>(
        MapViewOfFile(instance_section_handle, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
  HMODULE module = this_module();
  wsprintfW(instance_class_name, L"__ZENTRAVO_GENERAL_MESSAGE_WINDOW_NAME__%s", instance_event_name);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = instance_window_proc;
  wc.hInstance = module;
  wc.lpszClassName = instance_class_name;
  RegisterClassW(&wc);
  instance_window = CreateWindowExW(0, instance_class_name, instance_event_name, 0, 0, 0, 0, 0,
                                    HWND_MESSAGE, nullptr, module, nullptr);
  if (instance_view) {
    instance_section_init(instance_view,
                          static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(instance_window)),
                          WM_FRAME_COMMAND);
  }
  return 0;
}

void instance_send(const char* text) {
  HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      INSTANCE_SECTION_SIZE, instance_section_name);
  if (!section) return;
  // A section made by this call belongs to no first instance.
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    CloseHandle(section);
    return;
  }
  unsigned char* view = static_cast<unsigned char*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (view) {
    if (instance_section_put(view, text) == INSTANCE_PUT_DONE) {
      HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(instance_section_window(view)));
      PostMessageW(window, instance_section_message(view), 0, 0);
    }
    UnmapViewOfFile(view);
  }
  CloseHandle(section);
}

LRESULT CALLBACK instance_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_FRAME_COMMAND) return DefWindowProcW(hwnd, msg, wparam, lparam);
  if (!instance_event || !instance_view) return 0;
  if (WaitForSingleObject(instance_event, CHANNEL_WAIT_MS) != WAIT_OBJECT_0) {
    // The command waits in the slot; try again on a later turn.
    HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(instance_section_window(instance_view)));
    PostMessageW(window, instance_section_message(instance_view), 0, 0);
    return 0;
  }
  if (const char* text = instance_section_take(instance_view)) {
    if (frame_app) frame_app->OnCommand(text);
    instance_section_clear(instance_view);
  }
  SetEvent(instance_event);
  return 0;
}

void instance_close() {
  if (!instance_event) return;
  if (instance_view) UnmapViewOfFile(instance_view);
  if (instance_section_handle) CloseHandle(instance_section_handle);
  CloseHandle(instance_event);
  if (instance_window) DestroyWindow(instance_window);
  UnregisterClassW(instance_class_name, this_module());
  instance_view = nullptr;
  instance_section_handle = nullptr;
  instance_event = nullptr;
  instance_window = nullptr;
}
