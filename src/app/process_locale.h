// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
#include <locale>

namespace app {

// The named locale with the classic numeric punctuation, so no number is ever digit-grouped.
std::locale make_process_locale(const std::locale& named);

// Makes the process locale, built on "japanese", global and gives it to the standard output
// streams. Throws when the platform knows no locale by that name.
void install_process_locale();

}  // namespace app
