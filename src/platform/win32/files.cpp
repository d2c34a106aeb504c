#include <windows.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include "platform/platform.h"

namespace platform {

calendar_time local_time() {
  const std::tm t = boost::posix_time::to_tm(boost::posix_time::second_clock::local_time());
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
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
  throw boost::filesystem::filesystem_error("filing the recording", boost::filesystem::path(from), boost::filesystem::path(to),
                                            boost::system::error_code(static_cast<int>(error),
                                                                      boost::system::system_category()));
}

}  // namespace platform
