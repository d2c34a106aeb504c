// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// UTF-8 and quoting, below both the logic and the platform: both word their texts with it.
#include <string>
#include <string_view>

namespace unicode {

// UTF-8 of wide text (UTF-16 on Windows, UTF-32 elsewhere); a code unit that is no character,
// such as a lone surrogate, becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

// Narrow text as well-formed UTF-8: valid sequences are kept, each ill-formed one (a stray
// continuation byte, a cut or overlong sequence, an encoded surrogate, a byte no UTF-8 holds)
// becomes U+FFFD.
std::string well_formed_utf8(std::string_view text);

// Wide text as a quoted UTF-8 string that a JSON reader gives back unchanged: quotes, backslashes,
// control characters, line separators and lone surrogates are escaped, so no text can end the
// string or the line early.
std::string quoted(std::wstring_view text);

// The same for UTF-8 text; an ill-formed sequence in it becomes U+FFFD.
std::string quoted(std::string_view text);

// UTF-8 text as one line for a reader that reads up to a line break: well-formed, with every
// control character and line separator (C0, DEL, C1 with U+0085, U+2028, U+2029) escaped as
// quoted() escapes it. Quotes and backslashes stay as they are, so paths read as paths.
std::string one_line(std::string_view text);

}  // namespace unicode
