// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "unicode/unicode.h"

#include <cstdio>

namespace unicode {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Calls each(code point, is whole) for the text: a surrogate pair gives one whole code point, a
// surrogate on its own is given as it is and is not whole.
template <typename Each>
void for_each_code_point(std::wstring_view text, Each each) {
  // Masked so that a 16-bit wchar_t never sign-extends; a 32-bit one holds whole characters.
  const auto unit = [&text](std::size_t i) {
    return static_cast<char32_t>(text[i]) & (sizeof(wchar_t) == 2 ? 0xFFFFu : 0xFFFFFFFFu);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = unit(i);
    if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(unit(i + 1))) {
      each(0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00), true);
      ++i;
    } else {
      each(c, !is_high_surrogate(c) && !is_low_surrogate(c) && c <= 0x10FFFF);
    }
  }
}

// Calls each(code point, true) for UTF-8 text. Each ill-formed part (the longest start of a valid
// sequence that is cut short, or a byte that begins none) gives one U+FFFD, as UTF-8 readers do.
template <typename Each>
void for_each_utf8_code_point(std::string_view text, Each each) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    std::size_t length = 1;
    char32_t c = lead;
    // Only the byte after the lead has a narrower range: it rules out overlong forms, encoded
    // surrogates and code points beyond U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else if (lead >= 0x80) {
      length = 0;  // a continuation byte on its own, or a byte UTF-8 never holds
    }
    std::size_t taken = 1;
    while (taken < length && i + taken < text.size() && byte(i + taken) >= low && byte(i + taken) <= high) {
      c = (c << 6) | (byte(i + taken) & 0x3F);
      low = 0x80;
      high = 0xBF;
      ++taken;
    }
    each(taken == length ? c : replacement, true);
    i += taken;
  }
}

// Control characters and the Unicode line separators: some reader ends or garbles a line at each.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// The escape for a character that must not appear as it is inside a quoted string; empty for
// the others. U+2028 and U+2029 end a line for some readers.
std::string escape(char32_t c) {
  switch (c) {
    case U'"': return "\\\"";
    case U'\\': return "\\\\";
    case U'\n': return "\\n";
    case U'\r': return "\\r";
    case U'\t': return "\\t";
    default: break;
  }
  if (is_control(c) || (c >= 0xD800 && c <= 0xDFFF)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
    return hex;
  }
  return {};
}

// Appends one character of a quoted string: escaped where it must be, as UTF-8 otherwise.
void append_quoted(std::string& out, char32_t c, bool whole) {
  const std::string escaped = escape(c);
  if (!escaped.empty()) {
    out += escaped;
  } else {
    append_utf8(out, whole ? c : replacement);  // beyond U+10FFFF: no escape can carry it
  }
}

}  // namespace

std::string to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&out](char32_t c, bool) { append_utf8(out, c); });
  return out;
}

std::string well_formed_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_utf8_code_point(text, [&out](char32_t c, bool) { append_utf8(out, c); });
  return out;
}

std::string quoted(std::wstring_view text) {
  std::string out = "\"";
  for_each_code_point(text, [&out](char32_t c, bool whole) { append_quoted(out, c, whole); });
  return out + "\"";
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for_each_utf8_code_point(text, [&out](char32_t c, bool whole) { append_quoted(out, c, whole); });
  return out + "\"";
}

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_utf8_code_point(text, [&out](char32_t c, bool) {
    if (is_control(c)) {
      out += escape(c);
    } else {
      append_utf8(out, c);
    }
  });
  return out;
}

}  // namespace unicode
