// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// Runs matchrec once and, when that run is a stop in its tail, tells it the next match has begun,
// as a start launched after it does: the stop ends its tail at once and goes on as after a whole
// one. The end-to-end tests run a stop this way where the 20 s of the tail are not what they test.
//   tell_rematch.exe PROGRAM [WORD ...]
// PROGRAM runs with the WORDs, this program's environment, working folder and standard handles.
// The stop is in its tail once the event a start tells it by exists: the stop makes it as its
// tail begins, and nothing else does before a start tells it. A run that ends without a tail is
// told nothing. Exits with the run's status, after two lines below whatever the run printed:
// "run_pid <its process id>" and "told_rematch <1 or 0>"; exits 125 when it cannot run it.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/win32/rematch.h"
#include "platform/win32/runs.h"

namespace {

constexpr int could_not_run = 125;

// How often the run is looked at: a small part of the second a test allows the tail.
constexpr DWORD look_every_ms = 10;

// A word as CommandLineToArgvW and the C runtime read it back: in quotes, each quote escaped, and
// the backslashes before a quote or the closing quote doubled.
std::wstring quoted(const std::wstring& word) {
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

bool in_its_tail(const platform::run_process& run) {
  const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, platform::rematch_event_name(run.id, run.created).c_str());
  if (event == nullptr) return false;
  CloseHandle(event);
  return true;
}

int run_and_tell(int count, wchar_t** words) {
  if (count < 2) {
    std::fputs("usage: tell_rematch.exe PROGRAM [WORD ...]\n", stderr);
    return could_not_run;
  }
  const std::wstring program = words[1];
  std::wstring line = L"\"" + program + L"\"";
  for (int i = 2; i < count; ++i) line += L" " + quoted(words[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "tell_rematch: CreateProcess failed with %lu\n", GetLastError());
    return could_not_run;
  }
  CloseHandle(process.hThread);
  // Named as the run names its own event, from the creation time the system stamped.
  const platform::run_process run{process.dwProcessId, 0, platform::creation_time_of(process.hProcess)};
  bool told = false;
  while (!told && WaitForSingleObject(process.hProcess, look_every_ms) == WAIT_TIMEOUT) {
    if (in_its_tail(run)) {
      platform::tell_rematch_begun(run);
      told = true;
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = could_not_run;
  GetExitCodeProcess(process.hProcess, &status);
  std::printf("run_pid %lu\ntold_rematch %d\n", process.dwProcessId, told ? 1 : 0);
  return static_cast<int>(status);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  return words == nullptr ? could_not_run : run_and_tell(count, words);
}
