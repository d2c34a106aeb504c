// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// The join and extension rules on any text. Input: a folder, a name, then an extension (".avi"
// when absent). The join keeps both texts whole and apart; the extension rule touches only the
// final element, and with an extension such as ".avi" a second application changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "finalize/finalize.h"
#include "fuzz_input.h"

namespace {

std::size_t separators_in(std::wstring_view path) {
  return static_cast<std::size_t>(std::count_if(path.begin(), path.end(), fuzz::is_separator));
}

// One dot at most, at the start, and a non-empty rest with no dot, separator or ":": the kind of
// extension whose replacement is idempotent. ".tar.gz" is not: a second replacement takes ".gz"
// for the extension.
bool is_single_extension(std::wstring_view extension) {
  if (extension.starts_with(L'.')) extension.remove_prefix(1);
  return !extension.empty() && extension.find_first_of(L".\\/:") == std::wstring_view::npos;
}

void check_join(const std::wstring& folder, const std::wstring& name) {
  const std::wstring joined = finalize::join_path(folder, name);
  const auto values = {std::pair<const char*, std::wstring_view>{"folder", folder}, {"name", name}, {"joined", joined}};
  fuzz::require(joined.size() == folder.size() + name.size() || joined.size() == folder.size() + name.size() + 1,
                "the join adds at most one character and drops none", values);
  fuzz::require(joined.starts_with(folder) && joined.ends_with(name), "the join keeps folder and name whole", values);
  if (joined.size() > folder.size() + name.size()) {
    fuzz::require(joined[folder.size()] == L'\\', "the join adds only \"\\\"", values);
    fuzz::require(!folder.empty() && !fuzz::is_separator(folder.back()) && folder.back() != L':' && !name.empty() &&
                      !fuzz::is_separator(name.front()),
                  "the join adds a separator only where none is", values);
  } else if (!folder.empty() && !name.empty()) {
    fuzz::require(fuzz::is_separator(folder.back()) || folder.back() == L':' || fuzz::is_separator(name.front()),
                  "the name's first element is not glued to the folder's last", values);
  }
}

void check_extension(const std::wstring& path, const std::wstring& extension) {
  const std::wstring once = finalize::replace_extension(path, extension);
  const auto values = {std::pair<const char*, std::wstring_view>{"path", path}, {"extension", extension}, {"once", once}};
  // The folders before the final element are never touched.
  const std::size_t folder_end = path.find_last_of(L"\\/") + 1;
  fuzz::require(once.compare(0, folder_end, path, 0, folder_end) == 0, "the folders of the path stay as they are",
                values);
  if (extension.empty()) {
    const std::wstring_view removed = std::wstring_view(path).substr(std::min(once.size(), path.size()));
    fuzz::require(path.starts_with(once) && (removed.empty() || (removed.front() == L'.' && removed.rfind(L'.') == 0 &&
                                                                 separators_in(removed) == 0)),
                  "removing the extension removes one dotted tail of the final element, or nothing", values);
    return;
  }
  if (!is_single_extension(extension)) return;
  fuzz::require(separators_in(once) == separators_in(path), "the extension rule adds or removes no folder", values);
  const std::wstring dotted = extension.starts_with(L'.') ? extension : L"." + extension;
  fuzz::require(once.ends_with(dotted), "the path ends in the new extension", values);
  const std::wstring twice = finalize::replace_extension(once, extension);
  fuzz::require(twice == once, "replacing the extension twice gives the path of once",
                {{"path", path}, {"extension", extension}, {"once", once}, {"twice", twice}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::bytes in{data, size};
  const auto fields = fuzz::take_fields(in);
  const std::wstring folder = fuzz::field_or(fields, 0, L"");
  const std::wstring name = fuzz::field_or(fields, 1, L"");
  const std::wstring extension = fuzz::field_or(fields, 2, L".avi");
  check_join(folder, name);
  check_extension(folder, extension);
  check_extension(finalize::join_path(folder, name), extension);
  return 0;
}
