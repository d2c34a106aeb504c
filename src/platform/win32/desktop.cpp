#include <windows.h>

#include "platform/platform.h"

namespace platform {
namespace {

struct window_listing {
  std::wstring_view prefix;
  std::vector<std::wstring> titles;
};

// EnumWindows reports top-level windows only; their parent is the desktop, so a window's own
// WS_VISIBLE style is the whole of IsWindowVisible's answer, without its walk up the parents.
bool is_top_level_window_visible(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

// Each window call is a round trip to the window system, so the title, which rules most windows
// out, is read first and the visibility asked only of the windows it lets through.
BOOL CALLBACK collect_visible_title(HWND window, LPARAM context) {
  auto& listing = *reinterpret_cast<window_listing*>(context);
  wchar_t buffer[4096];
  const int length = GetWindowTextW(window, buffer, 4096);
  const std::wstring_view title(buffer, length > 0 ? length : 0);
  if (title.starts_with(listing.prefix) && is_top_level_window_visible(window)) listing.titles.emplace_back(title);
  return TRUE;
}

}  // namespace

std::vector<std::wstring> list_visible_window_titles(std::wstring_view prefix) {
  window_listing listing{prefix, {}};
  EnumWindows(collect_visible_title, reinterpret_cast<LPARAM>(&listing));
  return std::move(listing.titles);
}

unsigned scan_code_of(unsigned virtual_key) { return MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC, nullptr); }

void send_key_event(unsigned virtual_key, unsigned char scan_code, unsigned flags) {
  keybd_event(static_cast<BYTE>(virtual_key), scan_code, flags, 0);
}

}  // namespace platform
