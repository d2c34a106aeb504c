// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// The rules by which the system's process list becomes the list of live runs, apart from the calls
// that read it, so that they can be tried on answers no test machine gives.
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct sequence_answer {
  bool numbered;  // the system knows the query, whether or not it answered this one
  std::uint64_t sequence;  // 0: not read
};

// What the answer to the process sequence number query says: Windows 10 (1803) and later number
// processes in creation order, exact even within one clock tick; older systems, Wine included, do
// not know the query; a refusal leaves the number unread.
sequence_answer sequence_answer_of(NTSTATUS result, std::uint64_t sequence);

// A process's creation time in 100 ns units, as the process list gives it; 0 when it cannot be read.
std::uint64_t creation_time_of(HANDLE process);

// The full path of a process's image file in the system's own spelling; empty when it cannot be
// read.
std::wstring image_path_of(HANDLE process);

// Whether two file names or paths are the same as the file system compares them.
bool same_path(std::wstring_view a, std::wstring_view b);

// Whether an entry of the process list may be a run of the program at image, before it is opened:
// the same Windows session, and the image's file name as the file system compares names.
bool may_be_a_run(DWORD entry_session, std::wstring_view entry_name, DWORD own_session, std::wstring_view image);

}  // namespace platform
