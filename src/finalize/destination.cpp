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

std::wstring file_recording(const std::wstring& recording, const std::wstring& destination) {
  // The platform refuses a taken name instead of replacing it, so no other program can slip a
  // file in between a check and the move.
  constexpr int most_names = 10000;
  for (int n = 1; n <= most_names; ++n) {
    const std::wstring candidate = numbered_path(destination, n);
    if (platform::move_file(recording, candidate) == platform::move_result::moved) return candidate;
  }
  throw std::runtime_error("filing the recording: every numbered name is taken");
}

}  // namespace finalize
