// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// Turns a fuzzer's bytes into the values the rules read, so that seeds stay readable text:
// - fields are separated by '\n'; no bytes at all give no field;
// - within a field, a byte below 0x80 is the character itself, U+0000 and the controls included;
// - 0x80 to 0xFE pick from a short list of what path and name rules stumble on (separators, ":",
//   ".", "%" placeholders, controls, look-alikes, lone surrogates, a pair, a non-BMP character,
//   device names and the pieces they are made of, superscript digits included);
// - 0xFF takes the next two bytes, low first, as one raw UTF-16 code unit ('\n' among them).
// A broken invariant is told on standard error before the target aborts, so libFuzzer keeps the
// input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

struct bytes {
  const std::uint8_t* data;
  std::size_t size;
};

inline std::uint8_t take_byte(bytes& in) {
  if (in.size == 0) return 0;
  --in.size;
  return *in.data++;
}

// Four bytes, low first, as any int; missing bytes count as 0.
inline int take_int(bytes& in) {
  std::uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) value |= std::uint32_t{take_byte(in)} << shift;
  return static_cast<int>(value);
}

inline std::wstring_view special(std::uint8_t byte) {
  static constexpr std::wstring_view list[] = {
      L"\\", L"/", L":", L".", L"..", L"%", L" ", L"*", L"?", L"\"", L"<", L">", L"|",
      std::wstring_view(L"\0", 1), L"\t", L"\r", L"\x1F", L"\x7F",
      L"%year%", L"%month%", L"%date%", L"%hour%", L"%minutes%", L"%stage%", L"%rule%", L"%won%",
      L".avi", L"Kestrula",
      L"\x00A0", L"\x00E9", L"\x3000", L"\xFEFF", L"\xFFFD", L"\xFFFF",
      L"\x2215", L"\xFF0E", L"\xFF0F", L"\xFF1A", L"\xFF3C",  // look-alikes of "/", ".", ":", "\"
      L"\xD800", L"\xDBFF", L"\xDC00", L"\xDFFF",              // lone surrogates
      L"\xD83C\xDFAE",                                          // a character outside the BMP, as UTF-16
      std::wstring_view(L"\U0001F3AE"),                         // the same as this build's wchar_t holds it
      // Last, so that the bytes before them keep their meaning: pieces of every device name.
      L"CON", L"PRN", L"AUX", L"NUL", L"COM", L"LPT", L"\x00B9", L"\x00B2", L"\x00B3",
  };
  return list[(byte - 0x80u) % std::size(list)];
}

inline std::wstring take_wide(bytes& in, std::size_t length) {
  std::wstring text;
  const std::uint8_t* const end = in.data + length;
  while (in.data < end) {
    const std::uint8_t byte = *in.data++;
    if (byte < 0x80) {
      text += static_cast<wchar_t>(byte);
    } else if (byte < 0xFF) {
      text += special(byte);
    } else {
      const unsigned low = in.data < end ? *in.data++ : 0u;
      const unsigned high = in.data < end ? *in.data++ : 0u;
      text += static_cast<wchar_t>(low | high << 8);
    }
  }
  in.size -= length;
  return text;
}

// The rest of the input as '\n'-separated wide fields.
inline std::vector<std::wstring> take_fields(bytes& in) {
  std::vector<std::wstring> fields;
  if (in.size == 0) return fields;
  for (;;) {
    std::size_t length = 0;
    while (length < in.size && in.data[length] != '\n') {
      // A raw code unit's two bytes may hold '\n' without ending the field.
      length += in.data[length] == 0xFF ? 3 : 1;
    }
    if (length > in.size) length = in.size;
    fields.push_back(take_wide(in, length));
    if (in.size == 0) return fields;
    take_byte(in);
  }
}

// The path separators of Windows, as the oracles of the path targets see them.
inline bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

inline std::wstring field_or(const std::vector<std::wstring>& fields, std::size_t index, std::wstring absent) {
  return index < fields.size() ? fields[index] : absent;
}

// Printable ASCII as it is, everything else as \x{...}, so a report shows the exact code units.
inline std::string shown(std::wstring_view text) {
  std::string result = "\"";
  for (const wchar_t c : text) {
    if (c == L'\\' || c == L'"') {
      result += {'\\', static_cast<char>(c)};
    } else if (c >= 0x20 && c < 0x7F) {
      result += static_cast<char>(c);
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\x{%X}", static_cast<unsigned>(c));
      result += escaped;
    }
  }
  return result + "\"";
}

// Aborts with the invariant and the values it was broken for when it does not hold.
inline void require(bool holds, const char* invariant, std::initializer_list<std::pair<const char*, std::wstring_view>> values) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  for (const auto& [name, value] : values) std::fprintf(stderr, "  %s = %s\n", name, shown(value).c_str());
  std::abort();
}

}  // namespace fuzz
