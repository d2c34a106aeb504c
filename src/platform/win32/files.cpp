#include <windows.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include "platform/platform.h"

namespace platform {
namespace {

boost::system::error_code system_error(DWORD error) {
  return {static_cast<int>(error), boost::system::system_category()};
}

}  // namespace

calendar_time local_time() {
  const std::tm t = boost::posix_time::to_tm(boost::posix_time::second_clock::local_time());
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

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

file_type status(const std::wstring& path) {
  switch (boost::filesystem::status(boost::filesystem::path(path)).type()) {
    case boost::filesystem::file_not_found: return file_type::not_found;
    case boost::filesystem::regular_file: return file_type::regular;
    case boost::filesystem::directory_file: return file_type::directory;
    case boost::filesystem::type_unknown: return file_type::unknown;
    default: return file_type::other;
  }
}

bool opens_for_shared_write(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

move_result move_file(const std::wstring& from, const std::wstring& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
    return move_result::moved;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return move_result::destination_exists;
  if (error == ERROR_SHARING_VIOLATION) return move_result::source_in_use;
  throw boost::filesystem::filesystem_error("filing the recording", boost::filesystem::path(from),
                                            boost::filesystem::path(to), system_error(error));
}

std::string append_to_file(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return system_error(GetLastError()).message();
  // Locked from end to end, so that two runs appending at once cannot both write at one end.
  OVERLAPPED whole{};
  std::string failure;
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    failure = system_error(GetLastError()).message();
  } else {
    LARGE_INTEGER end{};
    DWORD written = 0;
    if (!SetFilePointerEx(file, end, nullptr, FILE_END) ||
        !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      failure = system_error(GetLastError()).message();
    } else if (written != bytes.size()) {
      failure = "the disk took only part of the line";
    }
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  }
  CloseHandle(file);
  return failure;
}

}  // namespace platform
