#include "app/text.h"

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
    EXPECT_EQ(app::to_utf8(text), utf8);
  }
}

}  // namespace
