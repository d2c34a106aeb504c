// matchrec's entry point and run, which also tells when it was entered, so the benchmark can time
// the stop's chord against the entry of the very run that pressed it. After the run it prints
// "entry_at <microseconds since 1970-01-01 UTC>", on the clock the stand-in stamps its log with, and
// "entry_tick <GetTickCount64>", on the clock a keyboard hook is given each event's sending time in.
#include <windows.h>

#include <string>

#include "app/run.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  FILETIME entered;
  GetSystemTimePreciseAsFileTime(&entered);
  const ULONGLONG entry_tick = GetTickCount64();
  const int status = app::run_process();
  const long long since_1601 = (static_cast<long long>(entered.dwHighDateTime) << 32) | entered.dwLowDateTime;
  const std::string lines = "entry_at " + std::to_string((since_1601 - 116444736000000000LL) / 10) +
                            "\nentry_tick " + std::to_string(entry_tick) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  return status;
}
