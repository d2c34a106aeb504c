// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <windows.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/rematch.h"
#include "platform/win32/runs.h"

namespace platform {

// One event per run, named by its process id and creation time, which together name no other
// process; "Local\" keeps it to the session, like the run lock. Manual reset: once told, a stop
// stays told, however often it looks.
std::wstring rematch_event_name(unsigned long id, std::uint64_t created) {
  return L"Local\\matchrec.rematch." + std::to_wstring(id) + L"." + std::to_wstring(created);
}

namespace {

// The events this run has told, open until it ends: a stop that has not yet opened its own still
// finds it set, and once both let go the system removes it.
std::vector<HANDLE> told;

}  // namespace

void tell_rematch_begun(const run_process& run) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, rematch_event_name(run.id, run.created).c_str());
  // Without it the stop's tail runs whole, as it would for a start launched later: nothing is lost.
  if (event == nullptr) return;
  SetEvent(event);
  told.push_back(event);
}

bool wait_for_rematch(unsigned timeout_ms) {
  static const HANDLE own = CreateEventW(
      nullptr, TRUE, FALSE, rematch_event_name(GetCurrentProcessId(), creation_time_of(GetCurrentProcess())).c_str());
  if (own == nullptr) {
    Sleep(timeout_ms);
    return false;
  }
  const DWORD waited = WaitForSingleObject(own, timeout_ms);
  // A wait that fails must not end the tail early: the match's end would be cut for nothing.
  if (waited == WAIT_FAILED) Sleep(timeout_ms);
  return waited == WAIT_OBJECT_0;
}

}  // namespace platform
