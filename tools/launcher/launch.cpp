// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// Launches a program several times the way a match-analysis program does: one CreateProcess after
// another, a given number of milliseconds apart, each with its own command word and stage, then
// waits for them all.
//   launch.exe PROGRAM DELAY_MS WORD STAGE [DELAY_MS WORD STAGE ...]
// DELAY_MS is counted from the previous launch (the first from the launcher's start). Prints one
// line per launch, in launch order: "<process id> <exit status> <created> <exited>", the two times
// as the system stamped them, in milliseconds since 1970 (the stand-in's clock). Exits 2 on a bad
// command line or a failed launch.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

// A system time stamp in milliseconds since 1970.
unsigned long long unix_ms(const FILETIME& time) {
  const unsigned long long ticks = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return ticks / 10000 - 11644473600000ULL;
}

int wmain_words(int count, wchar_t** words) {
  if (count < 5 || (count - 2) % 3 != 0) {
    std::fputs("usage: launch.exe PROGRAM DELAY_MS WORD STAGE [DELAY_MS WORD STAGE ...]\n", stderr);
    return 2;
  }
  const std::wstring program = words[1];
  std::vector<PROCESS_INFORMATION> launched;
  for (int i = 2; i < count; i += 3) {
    Sleep(static_cast<DWORD>(std::wcstoul(words[i], nullptr, 10)));
    SetEnvironmentVariableW(L"ZENDRI_STAGE", words[i + 2]);
    std::wstring line = L"\"" + program + L"\" " + words[i + 1];
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
      std::fprintf(stderr, "launch: CreateProcess failed with %lu\n", GetLastError());
      return 2;
    }
    CloseHandle(process.hThread);
    launched.push_back(process);
  }
  for (const PROCESS_INFORMATION& process : launched) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    FILETIME created, exited, kernel, user;
    GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user);
    std::printf("%lu %lu %llu %llu\n", process.dwProcessId, status, unix_ms(created), unix_ms(exited));
    CloseHandle(process.hProcess);
  }
  return 0;
}

int main() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  return words == nullptr ? 2 : wmain_words(count, words);
}
