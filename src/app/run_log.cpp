// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "app/run_log.h"

#include <cstdio>

#include "finalize/finalize.h"
#include "unicode/unicode.h"

namespace app {
namespace {

std::string iso_8601(const platform::zoned_time& time) {
  const platform::calendar_time& t = time.local;
  // The sign is printed by itself, so hours and minutes come from the absolute offset: -210 gives
  // '-', then 210 / 60 = 3 and 210 % 60 = 30, hence "-03:30".
  const int offset = time.utc_offset_minutes < 0 ? -time.utc_offset_minutes : time.utc_offset_minutes;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second, time.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

std::string quoted_or_null(const std::optional<std::wstring>& text) { return text ? unicode::quoted(*text) : "null"; }

// A command line that could not be split gives null, which keeps it apart from an empty list,
// "[]".
std::string words_of(const std::optional<std::vector<std::wstring>>& words) {
  if (!words) return "null";
  std::string list = "[";
  for (const std::wstring& word : *words) {
    if (list.size() > 1) list += ',';
    list += unicode::quoted(word);
  }
  return list + "]";
}

std::string ids_of(const std::optional<std::vector<unsigned long>>& ids) {
  if (!ids) return "null";
  std::string list = "[";
  for (const unsigned long id : *ids) {
    // The list is just "[" until an element is in, so the first gets no comma: ids 12 and 40
    // become [12,40].
    if (list.size() > 1) list += ',';
    list += std::to_string(id);
  }
  return list + "]";
}

// Null means the run ended before it tried for the lock, as one without a start or stop command
// does.
std::string lock_of(const std::optional<platform::lock_result>& lock) {
  if (!lock) return "null";
  switch (*lock) {
    case platform::lock_result::acquired: return "\"acquired\"";
    case platform::lock_result::taken_over: return "\"taken over\"";
    case platform::lock_result::timed_out: return "\"timed out\"";
  }
  return "null";
}

}  // namespace

// Builds the object by hand with its keys in a fixed order. Free text goes through
// unicode::quoted, while numbers, booleans and null are added bare. The time and process id must
// already be in the record; write_run_log sets them.
std::string log_line(const run_record& r) {
  const auto& seen = r.seen;
  std::string line = "{\"time\":\"" + iso_8601(r.ended) + "\"";
  line += ",\"pid\":" + std::to_string(r.process_id);
  line += ",\"words\":" + words_of(r.words);
  // Null when the live runs were never listed, 0 when they were and none was earlier.
  line += ",\"earlier_runs\":" + (r.earlier.ids ? std::to_string(r.earlier.ids->size()) : "null");
  line += ",\"earlier_pids\":" + ids_of(r.earlier.ids);
  line += ",\"waited_for_earlier_runs_ms\":" + std::to_string(r.earlier.waited_ms);
  line += ",\"lock\":" + lock_of(r.lock);
  line += ",\"waited_for_other_run_ms\":" + std::to_string(r.waited_for_other_run_ms);
  // An empty title stands for no capture window, the same test a start makes before its chord.
  line += ",\"capture_window\":" + std::string(seen ? (seen->title.empty() ? "false" : "true") : "null");
  line += ",\"title\":" + (seen ? unicode::quoted(seen->title) : "null");
  line += ",\"recording\":" + (seen ? unicode::quoted(seen->path) : "null");
  line += ",\"was_recording\":" + std::string(seen ? (seen->recording ? "true" : "false") : "null");
  line += ",\"named\":" + (seen ? unicode::quoted(seen->shown) : "null") +
          ",\"folder_windows\":" + (seen ? std::to_string(seen->folder_windows) : "null") +
          ",\"looked_again\":" + std::to_string(r.looked_again) +
          ",\"before_chord\":" + (r.before_chord ? unicode::quoted(std::string_view(*r.before_chord)) : "null") +
          ",\"after_chord\":" + (r.after_chord ? unicode::quoted(std::string_view(*r.after_chord)) : "null");
  line += ",\"chord\":" + std::string(r.chord_pressed ? "true" : "false");
  line += ",\"recording_showed_after_ms\":" +
          (r.recording_showed_after_ms ? std::to_string(*r.recording_showed_after_ms) : "null");
  line += ",\"tail_ms\":" + (r.tail_ms ? std::to_string(*r.tail_ms) : "null");
  // The flag is a plain bool, so tail_ms decides whether it means anything: a run that had no tail
  // logs null, not false.
  line += ",\"tail_ended_by_rematch\":" + std::string(r.tail_ms ? (r.tail_ended_by_rematch ? "true" : "false") : "null");
  line += ",\"released_after_ms\":" + (r.released_after_ms ? std::to_string(*r.released_after_ms) : "null");
  line += ",\"move_retries\":" + std::to_string(r.move_retries);
  line += ",\"filed_from\":" + quoted_or_null(r.filed_from);
  line += ",\"filed\":" + quoted_or_null(r.filed);
  line += ",\"status\":" + std::to_string(r.status);
  line += ",\"error\":" + (r.error.empty() ? "null" : unicode::quoted(std::string_view(r.error)));
  return line + "}\r\n";
}

// Call it once status and error are final, since the line is composed here.
void write_run_log(run_record& record) {
  const std::wstring log = finalize::get_env(L"MATCHREC_LOG");
  if (log.empty()) return;
  record.ended = platform::zoned_now();
  record.process_id = platform::process_id();
  const std::string failure = platform::append_to_file(log, log_line(record));
  // The failure goes to standard error only; status and error stay as they were, so an unwritable
  // log does not change the exit status.
  if (!failure.empty()) {
    platform::write_error_line(unicode::one_line("matchrec: could not write the log " + unicode::to_utf8(log) + ": " + failure));
  }
}

}  // namespace app
