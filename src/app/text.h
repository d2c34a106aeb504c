#pragma once
#include <string>
#include <string_view>

namespace app {

// UTF-8 of wide text (UTF-16 on Windows, UTF-32 elsewhere); a code unit that is no character,
// such as a lone surrogate, becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace app
