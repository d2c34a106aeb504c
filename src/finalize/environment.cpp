#include <vector>

#include "finalize/finalize.h"

namespace finalize {

std::wstring get_env(const std::wstring& name) {
  // The platform's limit for a value is 32767 characters and its terminating null.
  std::vector<wchar_t> buffer(32768);
  const std::size_t length = platform::read_environment_variable(name, buffer.data(), buffer.size());
  if (length == 0 || length >= buffer.size()) return {};
  return std::wstring(buffer.data(), length);
}

std::wstring get_dest_dir() { return get_env(L"ZENDRI_MP4_DESTDIR"); }

}  // namespace finalize
