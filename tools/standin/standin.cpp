// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// Stand-in for the capture application in end-to-end tests: a window titled like the real one, Ctrl+Z as a
// global record toggle, and recordings held open the way the real program holds them, so matchrec can be
// exercised without the real program. Every event goes to an optional log the test harness reads live.

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int hotkey_id = 1;
constexpr UINT_PTR release_timer_id = 1;
constexpr UINT_PTR start_timer_id = 2;
constexpr UINT_PTR stop_timer_id = 3;
constexpr UINT_PTR reader_timer_id = 4;
constexpr UINT_PTR lock_watch_timer_id = 5;
// One timer for each thing it does after a run took the run lock, numbered from here.
constexpr UINT_PTR fault_timer_base = 100;
const wchar_t* const window_class = L"standin_window";
const wchar_t* const idle_title = L"Kestrula";

struct options {
  std::wstring log_path;
  std::wstring name;
  std::uint64_t bytes = 65536;
  UINT release_after_ms = 0;
  UINT start_after_ms = 0;
  UINT stop_after_ms = 0;
  bool ignore_hotkey = false;
  bool no_hotkey = false;
  bool hide_when_recording = false;
  bool has_title_after_stop = false;
  std::wstring title_after_stop;
  bool has_title_on_hotkey = false;  // shows this title on the chord, recording nothing
  std::wstring title_on_hotkey;
  std::wstring rename_on_stop;  // renames a stopped recording to this, once let go, and shows it
  bool hidden = false;
  std::vector<std::wstring> extra_windows;
  std::uint64_t numbered_windows = 0;
  std::wstring numbered_title = L"Window";  // each numbered window is titled "<this> <number>"
  std::vector<std::wstring> holds;
  std::vector<std::wstring> locks;
  std::wstring reads;
  std::wstring reads_sharing_read_only;
  UINT read_only_hold_ms = 0;
  bool record_at_start = false;
  bool watch_run_lock = false;
  // What it does, each this long after a run of matchrec took the run lock: hide its window to the
  // notification area; end at once as a crash does, its files closed by the system; the chord
  // pressed by hand; or close its window as a user closing it does, then go on finishing the
  // recording for finish_after_close_ms before it lets go of it and ends.
  enum class fault { hide, crash, press, close };
  struct timed_fault {
    fault what;
    UINT after_ms;
  };
  std::vector<timed_fault> after_run_lock;
  UINT finish_after_close_ms = 0;
};

struct state {
  options opts;
  HANDLE log = INVALID_HANDLE_VALUE;
  HWND main_window = nullptr;
  HHOOK keyboard_hook = nullptr;
  HANDLE recording = INVALID_HANDLE_VALUE;
  std::wstring recording_name;
  bool recording_running = false;
  bool start_pending = false;
  int recordings_started = 0;
  std::vector<HANDLE> held;
  HANDLE read_only = INVALID_HANDLE_VALUE;
};

// The hook and window procedures are plain callbacks with no user pointer, so the state lives here.
state app;

std::string to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

std::uint64_t unix_millis() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - 116444736000000000ULL) / 10000;
}

// The handle stays open for the whole run; WriteFile goes straight to the system, so a reader sees each
// line as soon as it is written, and the hook callback never pays for reopening the file.
void log_line(const std::wstring& event) {
  if (app.log == INVALID_HANDLE_VALUE) return;
  const std::string line = "at=" + std::to_string(unix_millis()) + " " + to_utf8(event) + "\n";
  DWORD written = 0;
  WriteFile(app.log, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

bool write_fill(HANDLE file, std::uint64_t bytes, const char* pattern) {
  // Writing in large chunks keeps a 1 GiB recording to about a thousand calls.
  const std::uint64_t chunk = std::uint64_t{1} << 20;
  std::string buffer(static_cast<std::size_t>(bytes < chunk ? bytes : chunk), '\0');
  const std::size_t pattern_size = std::strlen(pattern);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = pattern[i % pattern_size];
  while (bytes > 0) {
    const DWORD part = static_cast<DWORD>(bytes < buffer.size() ? bytes : buffer.size());
    DWORD written = 0;
    if (!WriteFile(file, buffer.data(), part, &written, nullptr) || written != part) return false;
    bytes -= part;
  }
  return true;
}

std::wstring recordings_folder() {
  const DWORD size = GetEnvironmentVariableW(L"ZENDRI_MP4_DESTDIR", nullptr, 0);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  folder.resize(GetEnvironmentVariableW(L"ZENDRI_MP4_DESTDIR", folder.data(), size));
  return folder;
}

std::wstring join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  const wchar_t last = folder.back();
  if (last == L'\\' || last == L'/' || last == L':') return folder + name;
  return folder + L"\\" + name;
}

void set_title(const std::wstring& title) {
  SetWindowTextW(app.main_window, title.c_str());
  log_line(L"title " + title);
}

void release_recording() {
  if (app.recording == INVALID_HANDLE_VALUE) return;
  KillTimer(app.main_window, release_timer_id);
  CloseHandle(app.recording);
  app.recording = INVALID_HANDLE_VALUE;
  log_line(L"release " + app.recording_name);
  if (!app.opts.rename_on_stop.empty()) {
    const std::wstring folder = recordings_folder();
    if (!MoveFileW(join(folder, app.recording_name).c_str(), join(folder, app.opts.rename_on_stop).c_str())) {
      log_line(L"error rename code=" + std::to_wstring(GetLastError()));
      return;
    }
    app.recording_name = app.opts.rename_on_stop;
    log_line(L"renamed " + app.recording_name);
    set_title(std::wstring(idle_title) + L": " + app.recording_name);
  }
}

void start_recording() {
  // A recording whose delayed release is still pending gives way to the new one.
  release_recording();
  ++app.recordings_started;
  const std::wstring name =
      app.opts.name.empty() ? L"capture-" + std::to_wstring(app.recordings_started) + L".avi" : app.opts.name;
  const std::wstring folder = recordings_folder();
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == L'\\' || name[i] == L'/') CreateDirectoryW(join(folder, name.substr(0, i)).c_str(), nullptr);
  }
  const std::wstring path = join(folder, name);
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    log_line(L"error start " + name + L" code=" + std::to_wstring(GetLastError()));
    return;
  }
  if (!write_fill(file, app.opts.bytes, "standin recording\n")) {
    log_line(L"error write " + name + L" code=" + std::to_wstring(GetLastError()));
  }
  app.recording = file;
  app.recording_name = name;
  app.recording_running = true;
  log_line(L"start " + name);
  set_title(std::wstring(idle_title) + L": " + name);
  // As a capture application that keeps out of the way of the game while it records.
  if (app.opts.hide_when_recording) {
    ShowWindow(app.main_window, SW_HIDE);
    log_line(L"hidden");
  }
  if (app.opts.stop_after_ms != 0) SetTimer(app.main_window, stop_timer_id, app.opts.stop_after_ms, nullptr);
}

void stop_recording() {
  KillTimer(app.main_window, stop_timer_id);
  app.recording_running = false;
  log_line(L"stop " + app.recording_name);
  if (app.opts.has_title_after_stop) set_title(app.opts.title_after_stop);
  if (app.opts.release_after_ms == 0) {
    release_recording();
  } else {
    SetTimer(app.main_window, release_timer_id, app.opts.release_after_ms, nullptr);
  }
}

// Opens the file for reading as .NET's File.OpenRead does, sharing read only, which shuts out every
// writer, and lets go after the hold.
void hold_for_reading_alone() {
  if (app.read_only != INVALID_HANDLE_VALUE) return;
  app.read_only = CreateFileW(app.opts.reads_sharing_read_only.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (app.read_only == INVALID_HANDLE_VALUE) {
    log_line(L"error read-only code=" + std::to_wstring(GetLastError()));
    return;
  }
  log_line(L"read-only-open");
  SetTimer(app.main_window, reader_timer_id, app.opts.read_only_hold_ms, nullptr);
}

void let_go_of_reading() {
  KillTimer(app.main_window, reader_timer_id);
  if (app.read_only == INVALID_HANDLE_VALUE) return;
  CloseHandle(app.read_only);
  app.read_only = INVALID_HANDLE_VALUE;
  log_line(L"read-only-close");
}

// Tells a test the moment a run of matchrec holds its run lock, by finding the lock taken: a wait
// of no time for it runs out. When it is free it is let go of at once.
void watch_run_lock() {
  const HANDLE lock = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, L"Local\\matchrec.run");
  if (lock == nullptr) return;
  const DWORD result = WaitForSingleObject(lock, 0);
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(lock);
  CloseHandle(lock);
  if (result == WAIT_TIMEOUT) {
    KillTimer(app.main_window, lock_watch_timer_id);
    log_line(L"run-lock-held");
    for (std::size_t i = 0; i < app.opts.after_run_lock.size(); ++i) {
      SetTimer(app.main_window, fault_timer_base + i, app.opts.after_run_lock[i].after_ms, nullptr);
    }
  }
}

void on_hotkey();

// The window goes first, as when a user closes the application; the recording is finished and let
// go of only afterwards, the way an encoder writes its index on the way out.
void close_then_finish() {
  if (app.keyboard_hook != nullptr) UnhookWindowsHookEx(app.keyboard_hook);
  app.keyboard_hook = nullptr;
  UnregisterHotKey(app.main_window, hotkey_id);
  const HWND window = app.main_window;
  app.main_window = nullptr;
  DestroyWindow(window);
  log_line(L"closed");
  Sleep(app.opts.finish_after_close_ms);
  release_recording();
  PostQuitMessage(0);
}

void misbehave(std::size_t which) {
  KillTimer(app.main_window, fault_timer_base + which);
  switch (app.opts.after_run_lock[which].what) {
    case options::fault::hide:
      ShowWindow(app.main_window, SW_HIDE);
      log_line(L"hidden");
      break;
    case options::fault::crash:
      log_line(L"crash");
      TerminateProcess(GetCurrentProcess(), 3);
      break;
    case options::fault::press:
      log_line(L"press-by-hand");
      on_hotkey();
      break;
    case options::fault::close: close_then_finish(); break;
  }
}

void on_hotkey() {
  log_line(L"hotkey");
  // Before the chord's effect shows, so that the run that pressed it finds the file held.
  if (!app.opts.reads_sharing_read_only.empty()) hold_for_reading_alone();
  if (app.opts.ignore_hotkey) {
    log_line(L"ignored-hotkey");
    if (app.opts.has_title_on_hotkey) set_title(app.opts.title_on_hotkey);
  } else if (app.start_pending) {
    // A real encoder takes a moment to start; a second chord meanwhile calls the start off.
    KillTimer(app.main_window, start_timer_id);
    app.start_pending = false;
    log_line(L"cancel-start");
  } else if (app.recording_running) {
    stop_recording();
  } else if (app.opts.start_after_ms != 0) {
    app.start_pending = true;
    SetTimer(app.main_window, start_timer_id, app.opts.start_after_ms, nullptr);
    log_line(L"pending-start");
  } else {
    start_recording();
  }
}

LRESULT CALLBACK keyboard_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    log_line(L"key vk=" + std::to_wstring(key->vkCode) + L" scan=" + std::to_wstring(key->scanCode) +
             ((key->flags & LLKHF_UP) ? L" up" : L" down") +
             L" injected=" + ((key->flags & LLKHF_INJECTED) ? L"1" : L"0") + L" time=" + std::to_wstring(key->time));
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_HOTKEY:
      if (wparam == hotkey_id) on_hotkey();
      return 0;
    case WM_TIMER:
      if (wparam == release_timer_id) release_recording();
      if (wparam == reader_timer_id) let_go_of_reading();
      if (wparam == lock_watch_timer_id) watch_run_lock();
      if (wparam >= fault_timer_base && wparam < fault_timer_base + app.opts.after_run_lock.size()) {
        misbehave(wparam - fault_timer_base);
      }
      if (wparam == start_timer_id) {
        KillTimer(window, start_timer_id);
        app.start_pending = false;
        start_recording();
      }
      // As if someone pressed the chord by hand.
      if (wparam == stop_timer_id && app.recording_running) {
        log_line(L"stop-by-hand");
        stop_recording();
      }
      return 0;
    case WM_CLOSE:
      // Destroying a shown window under Wine without a window manager stalls for about two seconds, so the
      // main window only ends the loop; the files are released before anything gets torn down.
      if (window == app.main_window) {
        PostQuitMessage(0);
        return 0;
      }
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_DESTROY:
      // A window closed on purpose (app.main_window already let go of) still has a file to finish.
      if (window == app.main_window) PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

bool parse_count(const std::wstring& text, std::uint64_t& value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  value = std::wcstoull(text.c_str(), &end, 10);
  return *end == L'\0' && text[0] != L'-';
}

// Returns false on anything it does not understand; the caller turns that into exit code 2.
bool parse_options(options& opts) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return false;
  const std::vector<std::wstring> args(argv + 1, argv + count);
  LocalFree(argv);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    const bool has_value = i + 1 < args.size();
    std::uint64_t number = 0;
    if (arg == L"--ignore-hotkey") {
      opts.ignore_hotkey = true;
    } else if (arg == L"--no-hotkey") {
      opts.no_hotkey = true;
    } else if (arg == L"--hide-when-recording") {
      opts.hide_when_recording = true;
    } else if (arg == L"--hidden") {
      opts.hidden = true;
    } else if (arg == L"--record-at-start") {
      opts.record_at_start = true;
    } else if (arg == L"--watch-run-lock") {
      opts.watch_run_lock = true;
    } else if (!has_value) {
      return false;
    } else if (arg == L"--log") {
      opts.log_path = args[++i];
    } else if (arg == L"--name") {
      opts.name = args[++i];
    } else if (arg == L"--bytes") {
      if (!parse_count(args[++i], opts.bytes)) return false;
    } else if (arg == L"--release-after" || arg == L"--start-after" || arg == L"--stop-after") {
      if (!parse_count(args[++i], number) || number > 0x7fffffff) return false;
      UINT& delay = arg == L"--release-after" ? opts.release_after_ms
                    : arg == L"--start-after" ? opts.start_after_ms
                                              : opts.stop_after_ms;
      delay = static_cast<UINT>(number);
    } else if (arg == L"--hide-after-run-lock" || arg == L"--crash-after-run-lock" || arg == L"--press-after-run-lock" ||
               arg == L"--close-after-run-lock") {
      if (!parse_count(args[++i], number) || number > 0x7fffffff) return false;
      const options::fault what = arg == L"--hide-after-run-lock"    ? options::fault::hide
                                  : arg == L"--crash-after-run-lock" ? options::fault::crash
                                  : arg == L"--press-after-run-lock" ? options::fault::press
                                                                     : options::fault::close;
      opts.after_run_lock.push_back({what, static_cast<UINT>(number)});
      opts.watch_run_lock = true;
    } else if (arg == L"--finish-after-close") {
      if (!parse_count(args[++i], number) || number > 0x7fffffff) return false;
      opts.finish_after_close_ms = static_cast<UINT>(number);
    } else if (arg == L"--title-after-stop") {
      opts.has_title_after_stop = true;
      opts.title_after_stop = args[++i];
    } else if (arg == L"--title-on-hotkey") {
      opts.has_title_on_hotkey = true;
      opts.ignore_hotkey = true;
      opts.title_on_hotkey = args[++i];
    } else if (arg == L"--rename-on-stop") {
      opts.rename_on_stop = args[++i];
    } else if (arg == L"--extra-window") {
      opts.extra_windows.push_back(args[++i]);
    } else if (arg == L"--extra-windows") {
      if (!parse_count(args[++i], opts.numbered_windows)) return false;
    } else if (arg == L"--extra-windows-title") {
      opts.numbered_title = args[++i];
    } else if (arg == L"--hold") {
      opts.holds.push_back(args[++i]);
    } else if (arg == L"--lock") {
      opts.locks.push_back(args[++i]);
    } else if (arg == L"--read") {
      opts.reads = args[++i];
    } else if (arg == L"--read-alone-on-hotkey") {
      if (i + 2 >= args.size()) return false;
      opts.reads_sharing_read_only = args[++i];
      if (!parse_count(args[++i], number) || number > 0x7fffffff) return false;
      opts.read_only_hold_ms = static_cast<UINT>(number);
    } else {
      return false;
    }
  }
  return true;
}

void hold_file(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    log_line(L"error hold " + path + L" code=" + std::to_wstring(GetLastError()));
    return;
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart == 0) {
    const char text[] = "held by standin\n";
    write_fill(file, sizeof text - 1, text);
  }
  app.held.push_back(file);
  log_line(L"hold " + path);
}

// Locks the whole file the way a log shipper might, leaving it open to everyone else's reads and writes.
void lock_file(const std::wstring& path) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED whole{};
  if (file == INVALID_HANDLE_VALUE ||
      !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    log_line(L"error lock " + path + L" code=" + std::to_wstring(GetLastError()));
    return;
  }
  app.held.push_back(file);
  log_line(L"lock " + path);
}

// Reads the whole file over and over, as a reader following a log does, until the process ends.
// Each read takes a shared lock on the bytes it reads, as a reader wanting whole lines may, so
// that an exclusive lock over the data shows even where a plain read would not fail; appends
// beyond those bytes stay free. Logs each size it reads, so a test knows the reads overlapped the
// writes, and each lock or read that failed.
DWORD WINAPI read_file_again_and_again(LPVOID) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  std::uint64_t last_size = 0;
  for (;;) {
    const HANDLE file = CreateFileW(app.opts.reads.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart == 0) {
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      Sleep(1);
      continue;
    }
    OVERLAPPED data{};
    if (!LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, size.LowPart, static_cast<DWORD>(size.HighPart), &data)) {
      log_line(L"error read-lock code=" + std::to_wstring(GetLastError()));
      CloseHandle(file);
      continue;
    }
    std::string buffer(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) || got != buffer.size()) {
      log_line(L"error read code=" + std::to_wstring(GetLastError()) + L" got=" + std::to_wstring(got));
    } else if (got != last_size) {
      log_line(L"read bytes=" + std::to_wstring(got));
      last_size = got;
    }
    UnlockFileEx(file, 0, size.LowPart, static_cast<DWORD>(size.HighPart), &data);
    CloseHandle(file);
  }
}

HWND create_window(HINSTANCE instance, const std::wstring& title, bool show) {
  const HWND window = CreateWindowExW(0, window_class, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                      CW_USEDEFAULT, 480, 240, nullptr, nullptr, instance, nullptr);
  if (window != nullptr && show) {
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
  }
  return window;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (!parse_options(app.opts)) return 2;

  if (!app.opts.log_path.empty()) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    app.log = CreateFileW(app.opts.log_path.c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  for (const std::wstring& path : app.opts.holds) hold_file(path);
  for (const std::wstring& path : app.opts.locks) lock_file(path);
  if (!app.opts.reads.empty()) CreateThread(nullptr, 0, read_file_again_and_again, nullptr, 0, nullptr);

  WNDCLASSEXW window_type{};
  window_type.cbSize = sizeof window_type;
  window_type.lpfnWndProc = window_proc;
  window_type.hInstance = instance;
  window_type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_type.lpszClassName = window_class;
  if (!RegisterClassExW(&window_type)) {
    log_line(L"error class code=" + std::to_wstring(GetLastError()));
    return 1;
  }

  app.main_window = create_window(instance, idle_title, !app.opts.hidden);
  if (app.main_window == nullptr) {
    log_line(L"error window code=" + std::to_wstring(GetLastError()));
    return 1;
  }
  for (const std::wstring& title : app.opts.extra_windows) create_window(instance, title, true);
  for (std::uint64_t i = 1; i <= app.opts.numbered_windows; ++i) {
    if (create_window(instance, app.opts.numbered_title + L" " + std::to_wstring(i), true) == nullptr) {
      log_line(L"error window " + std::to_wstring(i) + L" code=" + std::to_wstring(GetLastError()));
      break;
    }
  }

  // Another program with a window titled like the capture application's takes no hotkey.
  if (!app.opts.no_hotkey && !RegisterHotKey(app.main_window, hotkey_id, MOD_CONTROL, 'Z')) {
    log_line(L"error hotkey code=" + std::to_wstring(GetLastError()));
  }
  app.keyboard_hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, instance, 0);
  if (app.keyboard_hook == nullptr) log_line(L"error hook code=" + std::to_wstring(GetLastError()));

  if (app.opts.record_at_start) start_recording();
  if (app.opts.watch_run_lock) SetTimer(app.main_window, lock_watch_timer_id, 20, nullptr);
  log_line(L"ready");

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  if (app.keyboard_hook != nullptr) UnhookWindowsHookEx(app.keyboard_hook);
  release_recording();
  let_go_of_reading();
  for (const HANDLE file : app.held) CloseHandle(file);
  if (app.log != INVALID_HANDLE_VALUE) CloseHandle(app.log);
  return 0;
}
