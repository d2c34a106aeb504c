// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "platform/win32/failure.h"

#include <stdexcept>

#include "unicode/unicode.h"

namespace platform {
namespace {

// The wide form of the message, so that no code page stands between the system and UTF-8.
std::string system_wording(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0) return "unknown error";
  std::wstring_view wording(text, length);
  // The system ends its messages with a line break, which would split the error line.
  while (!wording.empty() && (wording.back() == L'\r' || wording.back() == L'\n' || wording.back() == L' ')) {
    wording.remove_suffix(1);
  }
  std::string utf8 = unicode::to_utf8(wording);
  LocalFree(text);
  return utf8;
}

}  // namespace

std::string describe_failure(std::string_view what, DWORD code, std::initializer_list<std::wstring_view> paths) {
  std::string text = std::string(what) + ": " + system_wording(code) + " [system:" + std::to_string(code) + "]";
  const char* separator = ": ";
  for (const std::wstring_view path : paths) {
    text += separator + ('"' + unicode::to_utf8(path) + '"');
    separator = ", ";
  }
  return text;
}

void throw_failure(std::string_view what, DWORD code, std::initializer_list<std::wstring_view> paths) {
  throw std::runtime_error(describe_failure(what, code, paths));
}

}  // namespace platform
