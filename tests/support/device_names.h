// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// Every name Windows opens as a device, written out rather than derived, so that the tests and the
// fuzz oracle do not share a slip with the rule they check: the ports also take the superscripts
// one to three.
#include <string_view>

namespace fake {

inline constexpr std::wstring_view device_names[] = {
    L"CON",  L"PRN",  L"AUX",  L"NUL",
    L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7", L"COM8", L"COM9",
    L"COM\u00B9", L"COM\u00B2", L"COM\u00B3",
    L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9",
    L"LPT\u00B9", L"LPT\u00B2", L"LPT\u00B3",
};

}  // namespace fake
