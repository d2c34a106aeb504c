// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/run_log.h"
#include "capture/capture.h"
#include "platform/platform.h"

namespace app {

// A stop's tail: how long it records on before its chord, unless the next match begins first.
inline constexpr unsigned wait_before_stopping_ms = 20000;

// Exit statuses: the action was carried out, nothing was done, or an error ended the run.
inline constexpr int status_done = 0;
inline constexpr int status_nothing_done = 1;
inline constexpr int status_failed = 2;

// What a stop does just before its chord, by what became of the recording it decided on and of
// the window that showed it: press the chord and file the recording once let go; file it (let go:
// stopped by hand, closed, crashed); watch it and file it once let go, sending nothing (the window
// shows something else, or closed, while the file is still written: the application is finishing
// it); or fail at once, sending nothing and moving nothing: the window hidden with the recording
// running, the recording gone from its place, or a file that cannot be asked.
enum class stop_step { chord_then_file, file, watch_then_file, show_the_window, gone, cannot_ask };

// One cell of that table, with the run log's word for it.
struct before_chord_cell {
  stop_step step;
  const char* word;
};
before_chord_cell before_chord(platform::writing file, capture::window_fate window);

// Takes the start/stop decision on the command line's words (program name first; nullopt when
// the line could not be split) and carries it out. A start or stop first takes the run lock and
// leaves it held for run_process to let go. Notes what it saw and did in record. Returns
// status_done or status_nothing_done; errors propagate.
int run(const std::optional<std::vector<std::wstring>>& words, run_record& record);

// The whole process: the process-wide locale, the command line, run(), the run log. Any error
// ends it with status_failed and one line on standard error.
int run_process();

}  // namespace app
