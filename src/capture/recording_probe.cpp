#include <algorithm>

#include "capture/capture.h"
#include "finalize/finalize.h"
#include "platform/platform.h"

namespace capture {
namespace {

// Any program can open a window titled "Kestrula...", so the name it shows must not lead the
// probe or the move outside the recordings folder.
bool stays_in_folder(const std::wstring& name) {
  // Every file-system call reads a path only up to its first U+0000, which could hide a ".."
  // element from the checks below; a name holding one names no file anyway.
  if (name.find(L'\0') != std::wstring::npos) return false;
  if (name.find(L':') != std::wstring::npos) return false;
  if (name.front() == L'\\' || name.front() == L'/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of(L"\\/", start), name.size());
    if (name.compare(start, end - start, L"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::wstring recording_file_name_from_title(const std::wstring& title) {
  if (title.size() < 15 || !title.ends_with(L".avi")) return {};
  std::wstring name = title.substr(10);
  return stays_in_folder(name) ? name : std::wstring();
}

std::wstring get_recording_file_path() {
  const std::wstring name = recording_file_name_from_title(find_capture_window_title());
  if (name.empty()) return {};
  return finalize::join_path(finalize::get_dest_dir(), name);
}

bool is_recording() {
  const std::wstring path = get_recording_file_path();
  if (path.empty()) return false;
  if (platform::status(path) != platform::file_type::regular) return false;
  return !platform::opens_for_shared_write(path);
}

}  // namespace capture
