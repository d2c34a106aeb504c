// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <algorithm>
#include <array>
#include <optional>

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

std::wstring recording_path_from_title(const std::wstring& title) {
  const std::wstring name = recording_file_name_from_title(title);
  return name.empty() ? name : finalize::join_path(finalize::get_dest_dir(), name);
}

recording_state look_at_title(const std::wstring& title) {
  recording_state seen;
  seen.title = title;
  seen.shown = recording_name_shown(title);
  seen.path = recording_path_from_title(title);
  if (seen.path.empty()) return seen;
  seen.file = platform::status(seen.path);
  if (seen.file == platform::file_type::regular) seen.probe = platform::probe_writing(seen.path);
  seen.recording = seen.file == platform::file_type::regular && seen.probe.state == platform::writing::written;
  return seen;
}

platform::write_probe recheck_recording(const recording_state& decided) {
  if (platform::status(decided.path) != platform::file_type::regular) return {};
  platform::write_probe now = platform::probe_writing(decided.path);
  // Another file under the recording's name, such as a new recording the application started by
  // hand under the same name, is not the one decided on.
  const bool replaced = now.identity.known() && decided.probe.identity.known() && now.identity != decided.probe.identity;
  return replaced ? platform::write_probe{} : now;
}

std::wstring recording_to_file(const recording_state& decided) {
  const std::optional<std::wstring> title = platform::visible_window_title(decided.window);
  const std::wstring path = title ? recording_path_from_title(*title) : std::wstring();
  if (path.empty() || path == decided.path || platform::status(path) != platform::file_type::regular) {
    return decided.path;
  }
  const platform::file_identity renamed = platform::probe_writing(path).identity;
  return renamed.known() && renamed == decided.probe.identity ? path : decided.path;
}

}  // namespace capture
