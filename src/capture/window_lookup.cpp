// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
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

bool is_capture_window_title(const std::wstring& title) { return title.starts_with(application_name); }

bool is_shell_folder_window(const platform::listed_window& window) {
  return window.shells_program && std::find(shell_folder_classes.begin(), shell_folder_classes.end(),
                                            window.class_name) != shell_folder_classes.end();
}

// Only titles that begin with the name are asked of the window system: on a crowded desktop that
// spares a round trip for every other window. Any program can title a window "Kestrula...", and
// one whose window stands above the capture application's would otherwise hide its recording from
// every reader; a recording being written tells the capture application's apart, and one naming a
// file of the recordings folder comes next, as an idle capture application names its last one.
recording_state find_capture_window() {
  std::optional<recording_state> recording, in_folder, first;
  int folder_windows = 0;
  for (const platform::listed_window& window : platform::list_visible_windows(application_name)) {
    if (!is_capture_window_title(window.title)) continue;
    if (is_shell_folder_window(window)) {
      ++folder_windows;
      continue;
    }
    recording_state seen = look_at_title(window.title);
    seen.window = window.id;
    if (seen.recording) {
      recording = std::move(seen);
      break;
    }
    if (!in_folder && seen.file == platform::file_type::regular) in_folder = seen;
    if (!first) first = std::move(seen);
  }
  recording_state found = recording ? *recording : in_folder ? *in_folder : first.value_or(recording_state{});
  found.folder_windows = folder_windows;
  return found;
}

// Another window may name a file of the folder too, such as a player showing an earlier match.
std::wstring get_recording_file_path(const recording_state& seen) {
  const std::optional<std::wstring> title = seen.window != 0 ? platform::visible_window_title(seen.window) : std::nullopt;
  return title ? look_at_title(*title).path : seen.path;
}

bool still_shows(const recording_state& seen) {
  return seen.window != 0 && platform::visible_window_title(seen.window) == seen.title;
}

bool still_visible(const recording_state& seen) {
  return seen.window != 0 && platform::visible_window_title(seen.window).has_value();
}

}  // namespace capture
