// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// matchrec's start-up taken apart: each phase of a decided "start" run timed in-process with the
// performance counter, so the benchmark can tell which phase costs what under the platform.
// Prints "<phase> <microseconds>" lines to standard output.
#include <windows.h>

#include <string>

#include "app/process_locale.h"
#include "app/waits.h"
#include "capture/capture.h"
#include "platform/platform.h"

namespace {

LARGE_INTEGER frequency;

long long now_ticks() {
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  return ticks.QuadPart;
}

void print_figure(const char* name, long long value) {
  std::string line = name;
  line += ' ';
  line += std::to_string(value);
  line += '\n';
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

template <typename Phase>
void timed(const char* name, Phase phase) {
  const long long began = now_ticks();
  phase();
  print_figure(name, (now_ticks() - began) * 1000000 / frequency.QuadPart);
}

// From the moment the system created the process to this call: loading, relocation and the
// static initialisers of everything linked in.
long long microseconds_since_creation() {
  FILETIME created, exited, kernel, user, now;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return (ticks(now) - ticks(created)) / 10;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  print_figure("before_entry", microseconds_since_creation());
  QueryPerformanceFrequency(&frequency);
  timed("locale", [] { app::install_process_locale(); });
  timed("command_line", [] { platform::command_line_words(); });
  const std::uint64_t deadline = platform::monotonic_ms() + app::turn_bound_ms;
  timed("earlier_runs", [deadline] {
    app::earlier_runs_wait wait;
    app::wait_for_earlier_runs(deadline, false, wait);
  });
  timed("run_lock", [deadline] {
    std::uint64_t waited_ms = 0;
    app::take_run_lock(deadline, waited_ms);
  });
  bool recording = false;
  timed("capture_window_search", [&] { recording = capture::find_capture_window().recording; });
  // In this order a stop uses the layout: once before its first wait, then for the chord itself.
  timed("layout_first_use", [] { capture::prepare_record_hotkey(); });
  timed("scan_codes", [] {
    for (const std::uint32_t key : capture::record_hotkey_keys) platform::scan_code_of(key);
  });
  timed("run_lock_release", [] { platform::release_run_lock(); });
  print_figure("recording", recording ? 1 : 0);
  return 0;
}
