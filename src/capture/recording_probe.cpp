// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <algorithm>
#include <array>

#include "capture/capture.h"
#include "finalize/finalize.h"
#include "platform/platform.h"

namespace capture {
namespace {

// Windows 10 and earlier open a device, not a file, for these names in any folder, whatever
// extension follows them and however they are written. The serial and parallel ports are numbered
// with the digits 1 to 9 and also with the superscripts U+00B9, U+00B2 and U+00B3.
bool is_device_name(std::wstring_view element) {
  std::wstring_view base = element.substr(0, element.find(L'.'));
  while (base.ends_with(L' ')) base.remove_suffix(1);
  std::wstring upper(base);
  for (wchar_t& c : upper) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  }
  static constexpr std::array<std::wstring_view, 4> plain{L"CON", L"PRN", L"AUX", L"NUL"};
  if (std::find(plain.begin(), plain.end(), upper) != plain.end()) return true;
  static constexpr std::wstring_view port_digits = L"123456789\u00B9\u00B2\u00B3";
  return upper.size() == 4 && (upper.starts_with(L"COM") || upper.starts_with(L"LPT")) &&
         port_digits.find(upper[3]) != std::wstring_view::npos;
}

// Any program can open a window titled "Kestrula...", so the name it shows must not lead the
// probe or the move outside the recordings folder, nor to a device.
bool is_plain_file_in_folder(const std::wstring& name) {
  // Every file-system call reads a path only up to its first U+0000, which could hide a ".."
  // element from the checks below; a name holding one names no file anyway.
  if (name.find(L'\0') != std::wstring::npos) return false;
  if (name.find(L':') != std::wstring::npos) return false;
  if (name.front() == L'\\' || name.front() == L'/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of(L"\\/", start), name.size());
    const std::wstring_view element = std::wstring_view(name).substr(start, end - start);
    if (element == L".." || is_device_name(element)) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::wstring recording_name_shown(const std::wstring& title) {
  if (title.size() < 15 || !title.ends_with(L".avi")) return {};
  return title.substr(10);
}

std::wstring recording_file_name_from_title(const std::wstring& title) {
  std::wstring name = recording_name_shown(title);
  return !name.empty() && is_plain_file_in_folder(name) ? name : std::wstring();
}

namespace {

bool is_written(platform::file_type file, const std::wstring& path) {
  return file == platform::file_type::regular && platform::held_open_for_writing(path);
}

}  // namespace

bool is_being_written(const std::wstring& path) { return is_written(platform::status(path), path); }

recording_state look_at_title(const std::wstring& title) {
  recording_state seen;
  seen.title = title;
  seen.shown = recording_name_shown(title);
  const std::wstring name = recording_file_name_from_title(title);
  if (name.empty()) return seen;
  seen.path = finalize::join_path(finalize::get_dest_dir(), name);
  seen.file = platform::status(seen.path);
  seen.recording = is_written(seen.file, seen.path);
  return seen;
}

}  // namespace capture
