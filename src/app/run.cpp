// SPDX-License-Identifier: MIT
#include "app/run.h"

#include <exception>
#include <stdexcept>

#include "app/process_locale.h"
#include "app/waits.h"
#include "capture/capture.h"
#include "finalize/finalize.h"
#include "platform/platform.h"
#include "unicode/unicode.h"

namespace app {
namespace {

int start_recording(run_record& record) {
  record.seen = capture::probe_recording();
  if (record.seen->recording) return status_nothing_done;
  // The chord goes to whatever program has the keyboard: without a capture window to confirm it,
  // it would be an Undo in someone's editor, and the match would go unrecorded all the same.
  if (record.seen->title.empty()) {
    throw std::runtime_error(
        "no visible Kestrula window, so no Ctrl+Z was sent and nothing records: open the capture application, "
        "or restore its window if it is hidden, then start again");
  }
  const std::uint64_t pressed = platform::monotonic_ms();
  capture::press_record_hotkey();
  record.chord_pressed = true;
  // The lock is held until the chord shows, so the next run sees the recording it started.
  capture::recording_state last;
  record.recording_showed_after_ms = wait_for_recording_to_show(pressed, last);
  if (!record.recording_showed_after_ms) {
    if (last.title.empty()) {
      throw std::runtime_error("Ctrl+Z was sent, but the Kestrula window closed before a recording showed in it");
    }
    throw std::runtime_error("Ctrl+Z was sent, but the Kestrula window still shows no recording after " +
                             std::to_string(recording_shows_bound_ms / 1000) + " s: " + chord_not_taken_causes);
  }
  return status_done;
}

int stop_and_file_recording(run_record& record) {
  record.seen = capture::probe_recording();
  if (!record.seen->recording) return status_nothing_done;
  // The tail keeps the end of the match. A start waiting behind this stop means the next match
  // has begun: recording on would put its first seconds into this file and none of them into its own.
  const std::uint64_t tail_began = platform::monotonic_ms();
  capture::prepare_record_hotkey();
  record.tail_ended_by_rematch = wait_out_tail(tail_began + wait_before_stopping_ms);
  record.tail_ms = platform::monotonic_ms() - tail_began;
  // Stopped by hand meanwhile: the chord would start a recording nobody stops.
  if (capture::is_recording()) {
    capture::press_record_hotkey();
    record.chord_pressed = true;
  }
  // Filed as soon as the application lets go; one that never does is retried below.
  record.released_after_ms = wait_for_release(record.seen->path, platform::monotonic_ms());
  // The name is composed first, so its time is that of filing; the title is read again because
  // the capture application may have renamed the recording while it stopped.
  const std::wstring destination = finalize::make_destination_path();
  record.filed_from = capture::get_recording_file_path();
  record.filed = file_once_released(*record.filed_from, destination, record.chord_pressed, record.move_retries);
  return status_done;
}

}  // namespace

int run(const std::optional<std::vector<std::wstring>>& words, run_record& record) {
  record.words = words;
  if (!words || words->size() != 2) return status_nothing_done;
  const std::wstring& command = (*words)[1];
  if (command != L"start" && command != L"stop") return status_nothing_done;
  // Runs of the session take turns in the order they were launched, each deciding on the state
  // the one before it left. The lock alone would order them by how fast each started up.
  const std::uint64_t deadline = platform::monotonic_ms() + turn_bound_ms;
  wait_for_earlier_runs(deadline, command == L"start", record.earlier);
  record.lock = take_run_lock(deadline, record.waited_for_other_run_ms);
  if (record.lock == platform::lock_result::timed_out) {
    throw std::runtime_error("another matchrec run still held the run lock after " +
                             std::to_string(turn_bound_ms / 1000) + " s of waiting for a turn");
  }
  return command == L"start" ? start_recording(record) : stop_and_file_recording(record);
}

int run_process() {
  run_record record;
  try {
    // The words do not depend on the locale; read first, they are logged even when it fails.
    const auto words = platform::command_line_words();
    record.words = words;
    install_process_locale();
    record.status = run(words, record);
  } catch (const std::exception& error) {
    // Paths and titles in the text may hold line breaks; a launcher reads one line.
    record.error = unicode::one_line(std::string("matchrec: ") + error.what());
  } catch (...) {
    record.error = "matchrec: unexpected error";
  }
  if (!record.error.empty()) {
    record.status = status_failed;
    platform::write_error_line(record.error);
  }
  // Written while the lock is still held, so the runs' lines come in the order they ran.
  write_run_log(record);
  // Let go even after an error, so the next run does not wait for this process to end.
  platform::release_run_lock();
  return record.status;
}

}  // namespace app
