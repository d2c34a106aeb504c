// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/runs.h"

#include "platform/platform.h"

namespace platform {
namespace {

constexpr ULONG system_process_information = 5;
constexpr auto process_sequence_number = static_cast<PROCESSINFOCLASS>(92);
constexpr NTSTATUS status_invalid_info_class = static_cast<NTSTATUS>(0xC0000003L);
constexpr NTSTATUS status_not_implemented = static_cast<NTSTATUS>(0xC0000002L);

std::uint64_t ticks_of(const LARGE_INTEGER& time) { return static_cast<std::uint64_t>(time.QuadPart); }

// The length the system reports back is not checked: nothing promises it.
sequence_answer sequence_number_of(HANDLE process) {
  ULONGLONG sequence = 0;
  ULONG length = 0;
  return sequence_answer_of(
      NtQueryInformationProcess(process, process_sequence_number, &sequence, sizeof sequence, &length), sequence);
}

}  // namespace

std::uint64_t creation_time_of(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The full path of a process's image file in the system's own spelling; empty when it cannot be
// read. Asked the same way for this process and the others, so both come in one form.
std::wstring image_path_of(HANDLE process) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD length = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process, 0, path.data(), &length)) return std::wstring(path.data(), length);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

namespace {

std::wstring_view file_name_of(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

// File names and paths compare as the file system compares them: code unit by code unit after
// the system's own upper-casing.
bool same_path(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

namespace {

// Every process on the system, in the one snapshot the system gives: id, image name, session and
// creation time without opening any of them. Empty when it cannot be read.
std::vector<unsigned char> process_list() {
  std::vector<unsigned char> buffer(64 * 1024);
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS result = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(system_process_information),
                                                     buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (result == 0) return buffer;
    if (result != static_cast<NTSTATUS>(0xC0000004L)) return {};  // anything but "too small"
    buffer.resize(std::max<std::size_t>(needed + 16 * 1024, buffer.size() * 2));
  }
}

}  // namespace

sequence_answer sequence_answer_of(NTSTATUS result, std::uint64_t sequence) {
  if (result == status_invalid_info_class || result == status_not_implemented) return {false, 0};
  return {true, result >= 0 ? sequence : 0};
}

bool may_be_a_run(DWORD entry_session, std::wstring_view entry_name, DWORD own_session, std::wstring_view image) {
  return entry_session == own_session && same_path(entry_name, file_name_of(image));
}

std::optional<run_list> live_runs() {
  const std::wstring image = image_path_of(GetCurrentProcess());
  if (image.empty()) return std::nullopt;
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return std::nullopt;
  const sequence_answer own = sequence_number_of(GetCurrentProcess());
  const std::vector<unsigned char> list = process_list();
  if (list.empty()) return std::nullopt;

  run_list found{own.numbered, {}};
  bool listed_self = false;
  for (std::size_t offset = 0; offset < list.size();) {
    const auto* entry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(list.data() + offset);
    const auto id = static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(entry->UniqueProcessId));
    const std::wstring_view name(entry->ImageName.Buffer == nullptr ? L"" : entry->ImageName.Buffer,
                                 entry->ImageName.Length / sizeof(wchar_t));
    // The name in the snapshot rules out nearly every process without opening it.
    if (may_be_a_run(entry->SessionId, name, session, image)) {
      const std::uint64_t created = ticks_of(entry->CreateTime);
      if (id == GetCurrentProcessId()) {
        found.runs.push_back({id, own.sequence, created});
        listed_self = true;
      } else if (const HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
        const std::shared_ptr<void> process(opened, CloseHandle);
        // A process that cannot be opened (ended since the snapshot, or another user's) cannot be
        // told from an unrelated program of the same name, so it is none of ours; nor is a newer
        // process that has taken the id since the snapshot. What is kept stays open until the
        // wait, so its id cannot pass to a newer process meanwhile.
        if (creation_time_of(opened) == created && same_path(image_path_of(opened), image)) {
          found.runs.push_back({id, own.sequence != 0 ? sequence_number_of(opened).sequence : 0, created, process});
        }
      }
    }
    if (entry->NextEntryOffset == 0) break;
    offset += entry->NextEntryOffset;
  }
  if (!listed_self) return std::nullopt;
  return found;
}

bool wait_for_run_to_end(const run_process& run, unsigned timeout_ms) {
  if (!run.handle) return true;
  return WaitForSingleObject(run.handle.get(), timeout_ms) != WAIT_TIMEOUT;
}

}  // namespace platform
