// SPDX-License-Identifier: MIT
#include "capture/capture.h"
#include "platform/platform.h"

namespace capture {

namespace {

constexpr std::wstring_view application_name = L"Kestrula";

}  // namespace

std::vector<std::wstring> list_visible_window_titles() { return platform::list_visible_window_titles({}); }

bool is_capture_window_title(const std::wstring& title) { return title.starts_with(application_name); }

// Only titles that begin with the name can pass, so only those are asked of the window system:
// on a crowded desktop that spares a round trip for every other window.
std::wstring find_capture_window_title() {
  for (const std::wstring& title : platform::list_visible_window_titles(application_name)) {
    if (is_capture_window_title(title)) return title;
  }
  return {};
}

}  // namespace capture
