// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/run_log.h"

namespace app {

// A stop's tail: how long it records on before its chord, unless the next match begins first.
inline constexpr unsigned wait_before_stopping_ms = 20000;

// Exit statuses: the action was carried out, nothing was done, or an error ended the run.
inline constexpr int status_done = 0;
inline constexpr int status_nothing_done = 1;
inline constexpr int status_failed = 2;

// Takes the start/stop decision on the command line's words (program name first; nullopt when
// the line could not be split) and carries it out. A start or stop first takes the run lock and
// leaves it held for run_process to let go. Notes what it saw and did in record. Returns
// status_done or status_nothing_done; errors propagate.
int run(const std::optional<std::vector<std::wstring>>& words, run_record& record);

// The whole process: the process-wide locale, the command line, run(), the run log. Any error
// ends it with status_failed and one line on standard error.
int run_process();

}  // namespace app
