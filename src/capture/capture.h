// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// Capture application control: its main window, the recording file its title names, whether it
// is recording, and its record hotkey.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace capture {

// Whether a title is the capture application's main window: it begins with "Kestrula", exactly.
bool is_capture_window_title(const std::wstring& title);

// Whether a window is one of the shell's own folder windows, whose title is a folder's name: of
// one of the shell's folder classes, owned by the shell's explorer.exe. No program of the user's
// passes, so the capture application's window never does.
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

// That file in the recordings folder; empty when the title names none.
std::wstring recording_path_from_title(const std::wstring& title);

// What the capture window shows at one moment, and whether the capture application is writing the
// recording it names: that file exists as a regular file and another program holds it open for
// writing.
struct recording_state {
  platform::window_id window = 0;  // 0: no capture window
  std::wstring title;              // empty when there is no capture window
  std::wstring shown;              // the recording name the title shows; empty when none
  std::wstring path;               // that name in the recordings folder; empty when none or refused
  platform::file_type file = platform::file_type::not_found;  // what path names
  platform::write_probe probe;     // asked of a regular file only: whether it is written, its identity
  bool recording = false;          // a regular file, written
  int folder_windows = 0;  // the shell's folder windows titled "Kestrula..." that were passed over
};

// What a window's title shows, with the file it names looked up in the recordings folder and
// whether it is being written. The window is left 0.
recording_state look_at_title(const std::wstring& title);

// The capture window as it is now: of the visible windows whose titles begin with "Kestrula", the
// shell's folder windows aside, the first whose title names a recording being written, else the
// first naming a file that cannot be asked (it may be one), else the first naming a file in the
// recordings folder, else the first. A recording capture application is so found whatever stands
// above it, a preview of a finished recording included. Every reader of the capture window asks
// here, so all take the same one.
recording_state find_capture_window();

// Whether the window a look judged is still a visible window with the title it had then.
bool still_shows(const recording_state& seen);

// What became of the recording a run decided on, asked afresh at its path: still written, let go,
// gone (nothing there, or another file under its name), or cannot be asked, saying why.
platform::write_probe recheck_recording(const recording_state& decided);

// What became of the window a run decided on: it still shows the decided recording, shows another
// recording or none, is hidden, or is closed. title: what it shows now, nullopt when not shown.
enum class window_fate { shows_it, shows_other, hidden, closed };
window_fate recheck_window(const recording_state& decided, std::optional<std::wstring>& title);

// The file to file for the recording a run decided on, once it was let go: the one the decided
// window's title names now when that is the decided file under a new name (the capture application
// may rename its recording as it stops); else the decided file where it was.
std::wstring recording_to_file(const recording_state& decided);

// The record chord, in the order of its presses and of its releases: Ctrl, then Z.
inline constexpr std::array<std::uint32_t, 2> record_hotkey_keys{0x11, 0x5A};

// Sends Ctrl down, Z down, 16 ms, Ctrl up, Z up to the whole system.
void press_record_hotkey();

// Uses the keyboard layout once, so that loading it does not delay a press that must be on time.
void prepare_record_hotkey();

}  // namespace capture
