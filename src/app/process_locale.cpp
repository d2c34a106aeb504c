// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "app/process_locale.h"

#include <iostream>

#include "platform/platform.h"

namespace app {

std::locale make_process_locale(const std::locale& named) {
  // Each combine returns a copy with a single facet replaced, so narrow and wide punctuation take
  // one call apiece.
  const std::locale narrow_classic = named.combine<std::numpunct<char>>(std::locale::classic());
  return narrow_classic.combine<std::numpunct<wchar_t>>(std::locale::classic());
}

void install_process_locale() {
  const std::locale process_locale = make_process_locale(platform::named_locale("japanese"));
  std::locale::global(process_locale);
  // The new global locale reaches only streams built later; these two already exist and keep
  // theirs until imbued.
  std::wcout.imbue(process_locale);
  std::cout.imbue(process_locale);
}

}  // namespace app
