// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// The start-up floor: a program built like matchrec that loads the same system libraries and
// does nothing, so a benchmark can tell what matchrec adds to the platform's own start-up cost.
#include <windows.h>
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Keeping a function of each library referenced is what makes the loader map it.
  decltype(&CommandLineToArgvW) volatile shell32_function = &CommandLineToArgvW;
  decltype(&EnumWindows) volatile user32_function = &EnumWindows;
  (void)shell32_function;
  (void)user32_function;
  return 0;
}
