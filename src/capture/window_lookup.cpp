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

}  // namespace

bool is_capture_window_title(const std::wstring& title) { return title.starts_with(application_name); }

bool is_shell_folder_window(const platform::listed_window& window) {
  return window.shells_program && std::find(std::begin(platform::shell_folder_classes),
                                            std::end(platform::shell_folder_classes),
                                            window.class_name) != std::end(platform::shell_folder_classes);
}

// Only titles that begin with the name are asked of the window system: on a crowded desktop that
// spares a round trip for every other window. Any program can title a window "Kestrula...", and
// one whose window stands above the capture application's would otherwise hide its recording from
// every reader; a recording being written tells the capture application's apart, and one naming a
// file of the recordings folder comes next, as an idle capture application names its last one. A
// file that cannot be asked may be the recording: it outranks an idle window, so that no run
// presses the chord on a recording it could not see.
recording_state find_capture_window() {
  std::optional<recording_state> recording, unsure, in_folder, first;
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
    if (!unsure && seen.probe.state == platform::writing::cannot_ask) unsure = seen;
    if (!in_folder && seen.file == platform::file_type::regular) in_folder = seen;
    if (!first) first = std::move(seen);
  }
  recording_state found = recording ? *recording
                          : unsure  ? *unsure
                          : in_folder ? *in_folder
                                      : first.value_or(recording_state{});
  found.folder_windows = folder_windows;
  return found;
}

bool still_shows(const recording_state& seen) {
  return seen.window != 0 && platform::visible_window_title(seen.window) == seen.title;
}

// Hidden and closed look alike to the title; only a closed window is gone from the window system.
window_fate recheck_window(const recording_state& decided, std::optional<std::wstring>& title) {
  title = platform::visible_window_title(decided.window);
  if (!title) return platform::window_exists(decided.window) ? window_fate::hidden : window_fate::closed;
  return recording_path_from_title(*title) == decided.path ? window_fate::shows_it : window_fate::shows_other;
}

}  // namespace capture
