#include "capture/capture.h"
#include "platform/platform.h"

namespace capture {

std::vector<std::wstring> list_visible_window_titles() { return platform::list_visible_window_titles(); }

bool is_capture_window_title(const std::wstring& title) { return title.starts_with(L"Kestrula"); }

std::wstring find_capture_window_title() {
  for (const std::wstring& title : list_visible_window_titles()) {
    if (is_capture_window_title(title)) return title;
  }
  return {};
}

}  // namespace capture
