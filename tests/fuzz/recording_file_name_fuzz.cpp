// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// Any program can open a window whose title begins with "Kestrula". Input: the title, then the
// recordings folder. Whatever the title, the name it gives, joined to the folder, stays inside
// that folder and names no device; and a title that names a plain file inside it is not refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "capture/capture.h"
#include "device_names.h"
#include "finalize/finalize.h"
#include "fuzz_input.h"

namespace {

// Whether any element of a path, between its separators, passes the test.
template <typename Test>
bool any_element(std::wstring_view path, Test test) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !fuzz::is_separator(path[i])) continue;
    if (test(path.substr(start, i - start))) return true;
    start = i + 1;
  }
  return false;
}

// What a name adds to a folder reaches outside it through a drive or stream (":"), a root, or a
// parent element.
bool reaches_outside(std::wstring_view added) {
  if (added.find(L':') != std::wstring_view::npos) return true;
  if (!added.empty() && fuzz::is_separator(added.front())) return true;
  return any_element(added, [](std::wstring_view element) { return element == L".."; });
}

// An element that opens a device on older Windows: a device name before its first ".", blanks
// after it ignored, in any case.
bool is_device_element(std::wstring_view element) {
  std::wstring base(element.substr(0, element.find(L'.')));
  base.erase(base.find_last_not_of(L' ') + 1);
  std::transform(base.begin(), base.end(), base.begin(), [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - 32 : c; });
  return std::find(std::begin(fake::device_names), std::end(fake::device_names), base) != std::end(fake::device_names);
}

bool names_a_device(std::wstring_view added) { return any_element(added, is_device_element); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::bytes in{data, size};
  const auto fields = fuzz::take_fields(in);
  const std::wstring title = fuzz::field_or(fields, 0, L"");
  const std::wstring folder = fuzz::field_or(fields, 1, L"C:\\rec");
  // An environment value never holds U+0000.
  if (folder.find(L'\0') != std::wstring::npos) return 0;

  const std::wstring name = capture::recording_file_name_from_title(title);
  const bool has_layout = title.size() >= 15 && title.ends_with(L".avi");
  if (!has_layout) {
    fuzz::require(name.empty(), "a title shorter than 15 or not ending in \".avi\" names no file",
                  {{"title", title}, {"name", name}});
    return 0;
  }
  const std::wstring_view tail = std::wstring_view(title).substr(10);
  if (name.empty()) {
    // A U+0000 ends the path for the file system, so a name holding one names no file.
    fuzz::require(reaches_outside(tail) || names_a_device(tail) || tail.find(L'\0') != std::wstring_view::npos,
                  "a plain file name inside the recordings folder is not refused", {{"title", title}});
    return 0;
  }
  fuzz::require(name == tail, "the name is the title from position 10", {{"title", title}, {"name", name}});

  const std::wstring joined = finalize::join_path(folder, name);
  // Every file-system call reads a path only up to its first U+0000.
  const std::wstring_view path = std::wstring_view(joined).substr(0, joined.find(L'\0'));
  fuzz::require(path.starts_with(folder), "the joined path begins with the folder", {{"folder", folder}, {"path", path}});
  std::wstring_view added = path.substr(folder.size());
  if (joined.size() > folder.size() + name.size()) {
    if (!added.empty()) added.remove_prefix(1);  // the separator the join put between them
  } else if (!folder.empty() && folder.back() != L':' && !fuzz::is_separator(folder.back())) {
    fuzz::require(added.empty() || fuzz::is_separator(added.front()),
                  "a separator keeps the name apart from the folder's last element", {{"folder", folder}, {"path", path}});
  }
  fuzz::require(!reaches_outside(added), "a name the check lets through stays inside the recordings folder",
                {{"title", title}, {"folder", folder}, {"path", path}});
  fuzz::require(!names_a_device(added), "a name the check lets through names no device",
                {{"title", title}, {"folder", folder}, {"path", path}});
  return 0;
}
