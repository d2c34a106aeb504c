// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// Failures of system calls told in UTF-8, whatever code page the user's system runs in: the
// narrow texts of the system and of Boost are in that code page, and would garble the run log.
#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

// "<what>: <the system's wording of code> [system:<code>]", then each path in quotes: UTF-8.
std::string describe_failure(std::string_view what, DWORD code, std::initializer_list<std::wstring_view> paths = {});

// Throws std::runtime_error with describe_failure's text.
[[noreturn]] void throw_failure(std::string_view what, DWORD code, std::initializer_list<std::wstring_view> paths = {});

}  // namespace platform
