#include <windows.h>

#include <boost/system/error_code.hpp>

#include "platform/platform.h"

namespace platform {
namespace {

std::string system_message(DWORD error) {
  return boost::system::error_code(static_cast<int>(error), boost::system::system_category()).message();
}

}  // namespace

zoned_time zoned_now() {
  FILETIME utc;
  GetSystemTimeAsFileTime(&utc);
  FILETIME local = utc;
  FileTimeToLocalFileTime(&utc, &local);
  SYSTEMTIME t;
  FileTimeToSystemTime(&local, &t);
  const auto ticks = [](const FILETIME& f) {
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
  };
  constexpr long long ticks_per_minute = 60LL * 10000000LL;
  return {{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond},
          static_cast<int>((ticks(local) - ticks(utc) + ticks_per_minute / 2) / ticks_per_minute)};
}

unsigned long process_id() { return GetCurrentProcessId(); }

std::string append_to_file(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return system_message(GetLastError());
  // Locked from end to end, so that two runs appending at once cannot both write at one end.
  OVERLAPPED whole{};
  std::string failure;
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    failure = system_message(GetLastError());
  } else {
    LARGE_INTEGER end{};
    DWORD written = 0;
    if (!SetFilePointerEx(file, end, nullptr, FILE_END) ||
        !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      failure = system_message(GetLastError());
    } else if (written != bytes.size()) {
      failure = "the disk took only part of the line";
    }
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  }
  CloseHandle(file);
  return failure;
}

}  // namespace platform
