#include <windows.h>

#include "platform/platform.h"

namespace platform {
namespace {

BOOL CALLBACK collect_visible_title(HWND window, LPARAM context) {
  auto& titles = *reinterpret_cast<std::vector<std::wstring>*>(context);
  if (IsWindowVisible(window)) {
    wchar_t buffer[4096];
    const int length = GetWindowTextW(window, buffer, 4096);
    titles.emplace_back(buffer, length > 0 ? length : 0);
  }
  return TRUE;
}

}  // namespace

std::vector<std::wstring> list_visible_window_titles() {
  std::vector<std::wstring> titles;
  EnumWindows(collect_visible_title, reinterpret_cast<LPARAM>(&titles));
  return titles;
}

unsigned scan_code_of(unsigned virtual_key) { return MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC, nullptr); }

void send_key_event(unsigned virtual_key, unsigned char scan_code, unsigned flags) {
  keybd_event(static_cast<BYTE>(virtual_key), scan_code, flags, 0);
}

}  // namespace platform
