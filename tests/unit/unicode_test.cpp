// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "unicode/unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(to_utf8, encodes_every_plane_and_replaces_what_is_no_character) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"", ""},
      {L"capture-1.avi", "capture-1.avi"},
      {L"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
      {L"\u9332\u753b", "\xe9\x8c\xb2\xe7\x94\xbb"},
      {L"\U0001F3AE", "\xf0\x9f\x8e\xae"},
      {std::wstring(1, static_cast<wchar_t>(0xD83C)) + L"x", "\xef\xbf\xbdx"},  // a lone high surrogate
      {std::wstring(1, static_cast<wchar_t>(0xDFAE)), "\xef\xbf\xbd"},          // a lone low surrogate
  };
  for (const auto& [text, utf8] : cases) {
    EXPECT_EQ(unicode::to_utf8(text), utf8);
  }
}

// What a library may hand over as narrow text: UTF-8, or bytes of the user's code page.
TEST(well_formed_utf8, keeps_utf8_and_replaces_each_ill_formed_part_once) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"D:\\Aufnahmen\\M\xc3\xbcller", "D:\\Aufnahmen\\M\xc3\xbcller"},
      {"\xe9\x8c\xb2\xe7\x94\xbb \xf0\x9f\x8e\xae", "\xe9\x8c\xb2\xe7\x94\xbb \xf0\x9f\x8e\xae"},
      {"D:\\Aufnahmen\\M\xfcller", "D:\\Aufnahmen\\M\xef\xbf\xbdller"},   // the ANSI code page's u umlaut
      {"\x98\x5e\x89\xe6", "\xef\xbf\xbd^\xef\xbf\xbd\xef\xbf\xbd"},     // Shift-JIS, cut after a lead
      {"a\x80z", "a\xef\xbf\xbdz"},                                      // a continuation byte alone
      {"\xe9\x8c", "\xef\xbf\xbd"},                                      // a sequence cut at the end: once
      {"\xe9\x8cz", "\xef\xbf\xbdz"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                          // an overlong "/"
      {"\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},          // an encoded surrogate
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // beyond U+10FFFF
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},                          // U+10FFFF itself
      {"\xfe\xff", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& [text, utf8] : cases) {
    EXPECT_EQ(unicode::well_formed_utf8(text), utf8) << text;
  }
}

TEST(quoted, narrow_text_comes_out_as_well_formed_utf8_escaped_like_wide_text) {
  EXPECT_EQ(unicode::quoted(std::string_view("M\xfcller \"x\"\r\n\x01 \xc2\x85 \xe2\x80\xa8 \xc3\xa9")),
            "\"M\xef\xbf\xbdller \\\"x\\\"\\r\\n\\u0001 \\u0085 \\u2028 \xc3\xa9\"");
  EXPECT_EQ(unicode::quoted(std::string_view("\xed\xb0\x81\xe9")), "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"")
      << "an encoded surrogate is no character to escape";
}

TEST(one_line, escapes_every_character_that_can_end_a_line_and_keeps_the_rest) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\n\rc", R"(a\r\nb\n\rc)"},
      {"tab\tescape\x1b" "del\x7f", R"(tab\tescape\u001Bdel\u007F)"},
      {"next \xc2\x85 line \xe2\x80\xa8 paragraph \xe2\x80\xa9", R"(next \u0085 line \u2028 paragraph \u2029)"},
      {"C1 \xc2\x80 \xc2\x9f, but not \xc2\xa0", "C1 \\u0080 \\u009F, but not \xc2\xa0"},
      {R"(C:\rec\new "x".avi)", R"(C:\rec\new "x".avi)"},
      {"M\xc3\xbcller \xe9\x8c\xb2", "M\xc3\xbcller \xe9\x8c\xb2"},
      {"cut \xe2\x80", "cut \xef\xbf\xbd"},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(unicode::one_line(text), line) << text;
}

}  // namespace
