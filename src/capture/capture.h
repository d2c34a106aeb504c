// SPDX-License-Identifier: MIT
#pragma once
// Capture application control: its main window, the recording file its title names, whether it
// is recording, and its record hotkey.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace capture {

// Titles of the visible top-level windows, in enumeration order.
std::vector<std::wstring> list_visible_window_titles();

// Whether a title is the capture application's main window: it begins with "Kestrula", exactly.
bool is_capture_window_title(const std::wstring& title);

// The whole title of the first visible capture window; empty when there is none.
std::wstring find_capture_window_title();

// The recording file name a title names: from position 10 to the end of a title of at least 15
// characters ending in ".avi". Empty when it names none, when the name could reach outside the
// recordings folder (a ":", a U+0000, a leading separator, or a ".." element), or when an element
// is a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, and COM and LPT with a
// superscript 1, 2 or 3; with any extension, in any case).
std::wstring recording_file_name_from_title(const std::wstring& title);

// The recording file the capture window names now, in the recordings folder; empty when none.
std::wstring get_recording_file_path();

// What the capture application shows at one moment: its window's title (empty when there is
// none), the recording file that title names (empty when none), and whether it is writing that
// file: it exists as a regular file and does not open for writing with read and write shared.
struct recording_state {
  std::wstring title;
  std::wstring path;
  bool recording = false;
};
recording_state probe_recording();

// Whether the capture application is writing its recording file now.
bool is_recording();

// The record chord, in the order of its presses and of its releases: Ctrl, then Z.
inline constexpr std::array<std::uint32_t, 2> record_hotkey_keys{0x11, 0x5A};

// Sends Ctrl down, Z down, 16 ms, Ctrl up, Z up to the whole system.
void press_record_hotkey();

// Uses the keyboard layout once, so that loading it does not delay a press that must be on time.
void prepare_record_hotkey();

}  // namespace capture
