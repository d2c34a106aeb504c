// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <vector>

#include "finalize/finalize.h"

namespace finalize {

std::wstring get_env(const std::wstring& name) {
  // Values are read afresh at every use, in the runs' polling loops too, and most are short: a
  // small buffer first, then one for the platform's limit, 32767 characters and the null.
  for (const std::size_t size : {std::size_t{260}, std::size_t{32768}}) {
    std::vector<wchar_t> buffer(size);
    const std::size_t length = platform::read_environment_variable(name, buffer.data(), buffer.size());
    if (length == 0) return {};
    if (length < size) return std::wstring(buffer.data(), length);
  }
  return {};
}

std::wstring get_dest_dir() { return get_env(L"ZENDRI_MP4_DESTDIR"); }

}  // namespace finalize
