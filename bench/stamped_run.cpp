// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// matchrec's entry point and run, which also tells when it was entered and when its run returned, so
// the benchmark and the end-to-end tests can time the stop's waits on the run's own clock, not from
// the moment Wine was asked to start it. After the run it prints "entry_at" and "exit_at"
// <microseconds since 1970-01-01 UTC>, on the clock the stand-in stamps its log with, and
// "entry_tick <GetTickCount64>", on the clock a keyboard hook is given each event's sending time in.
#include <windows.h>

#include <string>

#include "app/run.h"

namespace {

long long unix_micros_now() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const long long since_1601 = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return (since_1601 - 116444736000000000LL) / 10;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const long long entered = unix_micros_now();
  const ULONGLONG entry_tick = GetTickCount64();
  const int status = app::run_process();
  const long long exited = unix_micros_now();
  const std::string lines = "entry_at " + std::to_string(entered) + "\nexit_at " + std::to_string(exited) +
                            "\nentry_tick " + std::to_string(entry_tick) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  return status;
}
