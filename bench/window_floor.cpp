// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// The floor for a program that must read the window list: the libraries loaded, the top-level
// windows enumerated once in the cheapest way, nothing else. Under Wine the first window call
// loads the display driver, a cost any program reading window titles pays.
#include <windows.h>
#include <shellapi.h>

namespace {

BOOL CALLBACK ignore_window(HWND, LPARAM) { return TRUE; }

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  decltype(&CommandLineToArgvW) volatile shell32_function = &CommandLineToArgvW;
  (void)shell32_function;
  EnumDesktopWindows(nullptr, ignore_window, 0);
  return 0;
}
