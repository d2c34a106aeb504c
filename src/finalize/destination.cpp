// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <stdexcept>

#include "finalize/finalize.h"

namespace finalize {

std::wstring make_destination_path() {
  const std::wstring name = compose_file_name();
  return replace_extension(join_path(get_dest_dir(), name), L".avi");
}

std::wstring numbered_path(const std::wstring& destination, int n) {
  if (n == 1) return destination;
  return replace_extension(destination, L"") + L" (" + std::to_wstring(n) + L").avi";
}

std::optional<std::wstring> file_recording(const std::wstring& recording, const std::wstring& destination) {
  // The platform refuses a taken name instead of replacing it, so no other program can slip a
  // file in between a check and the move.
  constexpr int most_names = 10000;
  for (int n = 1; n <= most_names; ++n) {
    const std::wstring candidate = numbered_path(destination, n);
    switch (platform::move_file(recording, candidate)) {
      case platform::move_result::moved: return candidate;
      case platform::move_result::source_in_use: return std::nullopt;
      case platform::move_result::destination_exists: break;
    }
  }
  throw std::runtime_error("filing the recording: every numbered name is taken");
}

}  // namespace finalize
