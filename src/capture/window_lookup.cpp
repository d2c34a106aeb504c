// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>
#include <optional>

#include "capture/capture.h"
#include "platform/platform.h"

namespace capture {

namespace {

constexpr std::wstring_view application_name = L"Kestrula";

// Windows names its folder windows' classes CabinetWClass and, for the tree view, ExploreWClass;
// Wine's shell names its folder windows ExplorerWClass.
constexpr std::array<std::wstring_view, 3> shell_folder_classes{L"CabinetWClass", L"ExploreWClass",
                                                                L"ExplorerWClass"};

}  // namespace

std::vector<std::wstring> list_visible_window_titles() { return platform::list_visible_window_titles({}); }

bool is_capture_window_title(const std::wstring& title) { return title.starts_with(application_name); }

bool is_shell_folder_window(const platform::listed_window& window) {
  return window.shells_program && std::find(shell_folder_classes.begin(), shell_folder_classes.end(),
                                            window.class_name) != shell_folder_classes.end();
}

// Only titles that begin with the name are asked of the window system: on a crowded desktop that
// spares a round trip for every other window. Any program can title a window "Kestrula...", and
// one whose window stands above the capture application's would otherwise hide its recording from
// every reader; a recording of the folder named in a title tells the capture application's apart.
recording_state find_capture_window() {
  std::optional<recording_state> first;
  int folder_windows = 0;
  for (const platform::listed_window& window : platform::list_visible_windows(application_name)) {
    if (!is_capture_window_title(window.title)) continue;
    if (is_shell_folder_window(window)) {
      ++folder_windows;
      continue;
    }
    recording_state seen = look_at_title(window.title);
    seen.window = window.id;
    if (seen.file == platform::file_type::regular) {
      first = std::move(seen);
      break;
    }
    if (!first) first = std::move(seen);
  }
  recording_state found = first.value_or(recording_state{});
  found.folder_windows = folder_windows;
  return found;
}

std::wstring find_capture_window_title() { return find_capture_window().title; }

bool still_shows(const recording_state& seen) {
  return seen.window != 0 && platform::visible_window_title(seen.window) == seen.title;
}

bool still_visible(const recording_state& seen) {
  return seen.window != 0 && platform::visible_window_title(seen.window).has_value();
}

}  // namespace capture
