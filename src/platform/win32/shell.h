// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// Which program owns a window, as far as the shell's folder windows go, apart from the calls that
// ask, so that it can be tried on answers no test machine gives.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Whether a window's program, by its image path (nullopt when it cannot be read), may be the
// shell's explorer.exe: that file in one of the shell's folders, as the file system compares
// paths, or unreadable, as another user's program is. No capture application makes windows of the
// shell's folder classes, so doubt counts for the shell.
bool may_be_shells_program(const std::optional<std::wstring>& program, const std::vector<std::wstring>& folders);

}  // namespace platform
