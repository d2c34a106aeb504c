// SPDX-License-Identifier: MIT
#include <windows.h>

#include "platform/platform.h"

namespace platform {
namespace {

struct window_listing {
  std::wstring_view prefix;
  std::vector<std::wstring> titles;
};

// IsWindowVisible's answer for a window the enumeration reported: its own WS_VISIBLE style and a
// parent that is the desktop, whose class is "#32769" (Wine also reports message-only windows,
// which are never visible). IsWindowVisible itself would make Wine start its display driver,
// about 30 ms that nothing else here needs.
bool is_visible_top_level_window(HWND window) {
  if ((GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) == 0) return false;
  wchar_t parent_class[8];
  const int length = GetClassNameW(GetAncestor(window, GA_PARENT), parent_class, 8);
  return std::wstring_view(parent_class, length > 0 ? length : 0) == L"#32769";
}

// Each window call can be a round trip to the window system (under Wine it is one), so the title,
// which rules most windows out, is read first and the visibility asked only of the windows it
// lets through.
BOOL CALLBACK collect_visible_title(HWND window, LPARAM context) {
  auto& listing = *reinterpret_cast<window_listing*>(context);
  wchar_t buffer[4096];
  const int length = GetWindowTextW(window, buffer, 4096);
  const std::wstring_view title(buffer, length > 0 ? length : 0);
  if (title.starts_with(listing.prefix) && is_visible_top_level_window(window)) listing.titles.emplace_back(title);
  return TRUE;
}

}  // namespace

// The top-level windows of the current desktop, as EnumWindows reports them (Wine adds its
// message-only windows, which are never visible). EnumWindows itself would also ask whether each
// window still exists before its callback: a round trip per window that the title read makes
// needless, since a window gone by then has no title and is not visible.
std::vector<std::wstring> list_visible_window_titles(std::wstring_view prefix) {
  window_listing listing{prefix, {}};
  EnumDesktopWindows(nullptr, collect_visible_title, reinterpret_cast<LPARAM>(&listing));
  return std::move(listing.titles);
}

unsigned scan_code_of(unsigned virtual_key) { return MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC, nullptr); }

void send_key_event(unsigned virtual_key, unsigned char scan_code, unsigned flags) {
  keybd_event(static_cast<BYTE>(virtual_key), scan_code, flags, 0);
}

}  // namespace platform
