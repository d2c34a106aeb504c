// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// The optional run log: when MATCHREC_LOG names a file, every run appends one line to it saying
// what it saw, what it did and how it ended, so that a launching program that gives matchrec no
// standard error still learns why a recording was not filed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/waits.h"
#include "capture/capture.h"
#include "platform/platform.h"

namespace app {

// What a run saw and did, filled in as it goes; a part it never reached stays empty.
struct run_record {
  platform::zoned_time ended{};
  unsigned long process_id = 0;
  std::optional<std::vector<std::wstring>> words;  // nullopt: the command line could not be split
  earlier_runs_wait earlier;  // the live runs launched before this one, each waited for until it ended
  std::optional<platform::lock_result> lock;
  std::uint64_t waited_for_other_run_ms = 0;
  std::optional<capture::recording_state> seen;  // at the decision
  int looked_again = 0;  // looks again at a capture window that changed just before the chord
  std::optional<std::string> before_chord;  // what a stop's last look before its chord saw, in a word
  std::optional<std::string> after_chord;  // what the last look after a start's chord saw, in a word
  bool chord_pressed = false;
  std::optional<std::uint64_t> recording_showed_after_ms;  // a start's chord, until its recording showed
  std::optional<std::uint64_t> tail_ms;  // a stop's tail, from its decision until it ended
  bool tail_ended_by_rematch = false;    // by a start launched after the stop, not by its bound
  std::optional<std::uint64_t> released_after_ms;  // a stop's chord (or tail), until the recording was let go
  int move_retries = 0;
  std::optional<std::wstring> filed_from;
  std::optional<std::wstring> filed;
  int status = -1;
  std::string error;  // for a failed run, the line it wrote to standard error
};

// The record as one line of JSON, ending in "\r\n".
std::string log_line(const run_record& record);

// Appends the record's line to the file MATCHREC_LOG names; does nothing when it is unset or
// empty. A log that cannot be written is reported on standard error and changes nothing else.
void write_run_log(run_record& record);

}  // namespace app
