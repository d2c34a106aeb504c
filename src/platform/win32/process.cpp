// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/platform.h"

namespace platform {

std::optional<std::vector<std::wstring>> command_line_words() {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return std::nullopt;
  std::vector<std::wstring> result(words, words + count);
  LocalFree(words);
  return result;
}

std::locale named_locale(const std::string& name) {
  // The C++ library here models no named locale but "C"; the C runtime knows the platform's
  // names, so it is the one asked. Its numeric punctuation is replaced by the caller anyway.
  _locale_t known = _create_locale(LC_ALL, name.c_str());
  if (known == nullptr) throw std::runtime_error("locale::locale: the platform knows no locale \"" + name + "\"");
  _free_locale(known);
  return std::locale::classic();
}

void sleep_ms(unsigned milliseconds) { Sleep(milliseconds); }

// The performance counter, not the tick count: the ticks of Windows move in steps of up to 16 ms,
// which would put the stop's chord as far off its time.
std::uint64_t monotonic_ms() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  const auto per_second = static_cast<std::uint64_t>(frequency.QuadPart);
  const auto ticks = static_cast<std::uint64_t>(count.QuadPart);
  return ticks / per_second * 1000 + ticks % per_second * 1000 / per_second;
}

std::size_t read_environment_variable(const std::wstring& name, wchar_t* buffer, std::size_t size) {
  return GetEnvironmentVariableW(name.c_str(), buffer, static_cast<DWORD>(size));
}

unsigned long process_id() { return GetCurrentProcessId(); }

void write_error_line(const std::string& line) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace platform
