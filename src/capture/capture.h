// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// Capture application control: its main window, the recording file its title names, whether it
// is recording, and its record hotkey.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace capture {

// Whether a title is the capture application's main window: it begins with "Kestrula", exactly.
bool is_capture_window_title(const std::wstring& title);

// Whether a window is one of the shell's own folder windows, whose title is a folder's name:
// class CabinetWClass or ExploreWClass (ExplorerWClass under Wine), of the shell's explorer.exe.
// No program of the user's passes, so the capture application's window never does.
bool is_shell_folder_window(const platform::listed_window& window);

// The name a title shows in the place of a recording: from position 10 to the end of a title of at
// least 15 characters ending in ".avi"; empty when it shows none. Not yet checked against the
// recordings folder.
std::wstring recording_name_shown(const std::wstring& title);

// The recording file name a title names: the name it shows, unless that could reach outside the
// recordings folder (a ":", a U+0000, a leading separator, or a ".." element) or an element is a
// device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, and COM and LPT with a superscript
// 1, 2 or 3; with any extension, in any case). Empty when it names none.
std::wstring recording_file_name_from_title(const std::wstring& title);

// What the capture window shows at one moment, and whether the capture application is writing the
// recording it names: that file exists as a regular file and another program holds it open for
// writing.
struct recording_state {
  platform::window_id window = 0;  // 0: no capture window
  std::wstring title;              // empty when there is no capture window
  std::wstring shown;              // the recording name the title shows; empty when none
  std::wstring path;               // that name in the recordings folder; empty when none or refused
  platform::file_type file = platform::file_type::not_found;  // what path names
  bool recording = false;
  int folder_windows = 0;  // the shell's folder windows titled "Kestrula..." that were passed over
};

// Whether the file at path is a recording being written: a regular file that another program holds
// open for writing (or that cannot be asked, as it may be).
bool is_being_written(const std::wstring& path);

// What a window's title shows, with the file it names looked up in the recordings folder and
// whether it is being written. The window is left 0.
recording_state look_at_title(const std::wstring& title);

// The capture window as it is now: of the visible windows whose titles begin with "Kestrula", the
// shell's folder windows aside, the first whose title names a recording being written, else the
// first naming a file in the recordings folder, else the first. A recording capture application is
// so found whatever stands above it, a preview of a finished recording included. Every reader of
// the capture window asks here, so all take the same one.
recording_state find_capture_window();

// The recording file that the window a look judged names now, in the recordings folder; empty when
// it names none. Once that window is gone, the file the look found: no other window speaks for it.
std::wstring get_recording_file_path(const recording_state& seen);

// Whether the window a look judged is still a visible window with the title it had then.
bool still_shows(const recording_state& seen);

// Whether the window a look judged is still a visible window, whatever its title now.
bool still_visible(const recording_state& seen);

// The record chord, in the order of its presses and of its releases: Ctrl, then Z.
inline constexpr std::array<std::uint32_t, 2> record_hotkey_keys{0x11, 0x5A};

// Sends Ctrl down, Z down, 16 ms, Ctrl up, Z up to the whole system.
void press_record_hotkey();

// Uses the keyboard layout once, so that loading it does not delay a press that must be on time.
void prepare_record_hotkey();

}  // namespace capture
