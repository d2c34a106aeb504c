#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr ULONG system_process_information = 5;
constexpr auto process_sequence_number = static_cast<PROCESSINFOCLASS>(92);

std::uint64_t ticks_of(const LARGE_INTEGER& time) { return static_cast<std::uint64_t>(time.QuadPart); }

// Windows 10 (1803) and later number processes in creation order, exact even within one clock
// tick; elsewhere, Wine included, the query is refused and 0 says so.
std::uint64_t sequence_number_of(HANDLE process) {
  ULONGLONG sequence = 0;
  ULONG length = 0;
  const NTSTATUS result =
      NtQueryInformationProcess(process, process_sequence_number, &sequence, sizeof sequence, &length);
  return result == 0 && length == sizeof sequence ? sequence : 0;
}

std::uint64_t creation_time_of(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The file name of this program's image, as the process list gives it.
std::wstring own_image_name() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) break;
    path.resize(path.size() * 2);
  }
  const wchar_t* name = path.data();
  for (const wchar_t* c = path.data(); *c != L'\0'; ++c) {
    if (*c == L'\\' || *c == L'/') name = c + 1;
  }
  return name;
}

// Every process on the system, in the one snapshot the system gives: id, image, session and
// creation time without opening any of them.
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

std::vector<run_process> live_runs() {
  const std::wstring image = own_image_name();
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  const std::uint64_t own_sequence = sequence_number_of(GetCurrentProcess());
  const std::vector<unsigned char> list = process_list();

  std::vector<run_process> runs;
  for (std::size_t offset = 0; offset < list.size();) {
    const auto* entry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(list.data() + offset);
    const auto id = static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(entry->UniqueProcessId));
    const std::wstring_view name(entry->ImageName.Buffer == nullptr ? L"" : entry->ImageName.Buffer,
                                 entry->ImageName.Length / sizeof(wchar_t));
    if (entry->SessionId == session &&
        CompareStringOrdinal(name.data(), static_cast<int>(name.size()), image.data(), static_cast<int>(image.size()),
                             TRUE) == CSTR_EQUAL) {
      run_process run{id, 0, ticks_of(entry->CreateTime)};
      if (id == GetCurrentProcessId()) {
        run.sequence = own_sequence;
      } else if (own_sequence != 0) {
        if (const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)) {
          run.sequence = sequence_number_of(process);
          CloseHandle(process);
        }
      }
      runs.push_back(run);
    }
    if (entry->NextEntryOffset == 0) break;
    offset += entry->NextEntryOffset;
  }
  return runs;
}

bool wait_for_run_to_end(const run_process& run, unsigned timeout_ms) {
  const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, run.id);
  if (process == nullptr) return true;  // gone, or not ours to wait for
  // The id may have been given to a newer process since the list was read.
  bool ended = creation_time_of(process) != run.created;
  if (!ended) ended = WaitForSingleObject(process, timeout_ms) != WAIT_TIMEOUT;
  CloseHandle(process);
  return ended;
}

}  // namespace platform
