// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/failure.h"

namespace platform {
namespace {

// Held from the moment it is acquired until release_run_lock or the end of the process.
HANDLE run_lock = nullptr;

[[noreturn]] void throw_last_error(const char* what) {
  throw_failure(what, GetLastError());
}

}  // namespace

// "Local\" is the Windows session's own namespace: runs started in other sessions on the same
// machine drive their own desktop's capture application and need not wait.
lock_result acquire_run_lock(unsigned timeout_ms) {
  if (run_lock == nullptr) {
    run_lock = CreateMutexW(nullptr, FALSE, L"Local\\matchrec.run");
    if (run_lock == nullptr) throw_last_error("creating the run lock");
  }
  switch (WaitForSingleObject(run_lock, timeout_ms)) {
    case WAIT_OBJECT_0: return lock_result::acquired;
    case WAIT_ABANDONED: return lock_result::taken_over;
    case WAIT_TIMEOUT: return lock_result::timed_out;
    default: throw_last_error("waiting for the run lock");
  }
}

void release_run_lock() {
  if (run_lock == nullptr) return;
  ReleaseMutex(run_lock);
  CloseHandle(run_lock);
  run_lock = nullptr;
}

}  // namespace platform
