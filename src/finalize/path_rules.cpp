// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// The path rules of the Windows path library, written out so that they hold the same on every
// build: "\" and "/" separate, ":" ends a drive, and a join inserts "\".
#include "finalize/finalize.h"

namespace finalize {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where the final element of a path begins: after its last separator; in a path without one,
// after its last ":" that is not the final character; otherwise at the start.
std::size_t final_element_start(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator != std::wstring::npos) return separator + 1;
  if (path.size() < 2) return 0;
  const std::size_t colon = path.find_last_of(L':', path.size() - 2);
  return colon == std::wstring::npos ? 0 : colon + 1;
}

}  // namespace

std::wstring join_path(const std::wstring& folder, const std::wstring& name) {
  if (name.empty()) return folder;
  if (is_separator(name.front())) return folder + name;
  if (!folder.empty() && folder.back() != L':' && !is_separator(folder.back())) {
    return folder + L'\\' + name;
  }
  return folder + name;
}

std::wstring replace_extension(const std::wstring& path, const std::wstring& extension) {
  std::wstring result = path;
  const std::size_t start = final_element_start(path);
  const std::wstring element = path.substr(start);
  const std::size_t dot = element.rfind(L'.');
  if (dot != std::wstring::npos && element != L"." && element != L"..") {
    result.erase(start + dot);
  }
  if (!extension.empty()) {
    if (extension.front() != L'.') result += L'.';
    result += extension;
  }
  return result;
}

}  // namespace finalize
