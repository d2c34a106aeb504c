// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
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

// How often a start or a stop looks at the capture window anew when it changed before the chord
// went out.
constexpr int looks_before_the_chord = 3;

std::string changed_at_every_look(const char* then) {
  return "the Kestrula window changed each of the " + std::to_string(looks_before_the_chord) +
         " times matchrec looked at it before Ctrl+Z, so no Ctrl+Z was sent: " + then;
}

std::string no_capture_window(const capture::recording_state& seen) {
  return std::string("no visible Kestrula window") +
         (seen.folder_windows > 0 ? " but a folder window, which is not the capture application's" : "") +
         ", so no Ctrl+Z was sent: open the capture application, or restore its window if it is hidden, then start "
         "again";
}

// Why no recording showed after a start's chord, from the window judged before it and the last look
// after it; notes in the record the same in a word.
std::string no_recording_shown(const capture::recording_state& judged, const capture::recording_state& last,
                               run_record& record) {
  const std::wstring folder = finalize::get_dest_dir();
  const std::string in_folder =
      "the recordings folder (ZENDRI_MP4_DESTDIR: " +
      (folder.empty() ? std::string("unset, so the current folder") : unicode::to_utf8(folder)) + ")";
  const std::string named =
      "Ctrl+Z was sent and the Kestrula window names the recording \"" + unicode::to_utf8(last.shown) + "\", but ";
  if (!capture::still_visible(judged)) {
    record.after_chord = "window gone";
    return "Ctrl+Z was sent, but the Kestrula window disappeared (hidden or closed) and showed no recording within " +
           std::to_string(recording_shows_bound_ms / 1000) +
           " s: a capture application that hides its window while it records may be recording where matchrec cannot "
           "see it, nor stop and file it; keep its window shown (minimised to the taskbar is fine)";
  }
  // A window that still shows the recording name it showed before the chord has not taken it: its
  // name says nothing of the folder. Only a recording named anew says where it is written.
  const bool names_another = !last.shown.empty() && (last.window != judged.window || last.shown != judged.shown);
  if (names_another && last.path.empty()) {
    record.after_chord = "name refused";
    return named + "matchrec uses no name with a drive, a leading separator, a \"..\" element or a device name, which "
           "could lead outside " + in_folder + ": have the capture application record into that folder";
  }
  if (names_another && last.file != platform::file_type::regular) {
    record.after_chord = "not in folder";
    return named + in_folder + " holds no such file: set ZENDRI_MP4_DESTDIR to the folder the capture application "
           "records into";
  }
  record.after_chord = "no recording";
  return "Ctrl+Z was sent, but the Kestrula window still shows no recording after " +
         std::to_string(recording_shows_bound_ms / 1000) + " s: " + chord_not_taken_causes;
}

int start_recording(run_record& record) {
  // The chord goes to whatever program has the keyboard: without a capture window to confirm it,
  // it would be an Undo in someone's editor, and the match would go unrecorded all the same. The
  // look takes file-system calls, seconds on a network share, so the window is looked at again
  // just before the chord, and a window that changed meanwhile is judged afresh.
  for (;;) {
    record.seen = capture::find_capture_window();
    if (record.seen->recording) return status_nothing_done;
    if (record.seen->title.empty()) throw std::runtime_error(no_capture_window(*record.seen));
    if (capture::still_shows(*record.seen)) break;
    if (++record.looked_again == looks_before_the_chord) throw std::runtime_error(changed_at_every_look("start again"));
  }
  const std::uint64_t pressed = platform::monotonic_ms();
  capture::press_record_hotkey();
  record.chord_pressed = true;
  // The lock is held until the chord shows, so the next run sees the recording it started.
  capture::recording_state last;
  record.recording_showed_after_ms = wait_for_recording_to_show(pressed, last);
  if (!record.recording_showed_after_ms) throw std::runtime_error(no_recording_shown(*record.seen, last, record));
  record.after_chord = "recording";
  return status_done;
}

// What a stop's look just before its chord found.
enum class before_chord { recording, stopped_by_hand, window_gone };

// The stop's look just before its chord, at the window it decided on 20 s earlier: the chord goes
// out only while a capture window still shows a recording; a recording stopped by hand meanwhile
// would be started again by it, and a window gone would leave it to whatever program has the
// keyboard. Throws, sending nothing, when the window went away from a recording still written
// (hidden, so the match records on) or changed at every look. In stopped, the recording to watch.
before_chord look_before_stopping(run_record& record, capture::recording_state& stopped) {
  const capture::recording_state& decided = *record.seen;
  for (;;) {
    stopped = capture::find_capture_window();
    if (stopped.recording && capture::still_shows(stopped)) {
      record.before_chord = "recording";
      return before_chord::recording;
    }
    if (!stopped.recording) {
      if (capture::still_visible(decided)) {
        record.before_chord = "stopped by hand";
        return before_chord::stopped_by_hand;
      }
      record.before_chord = "window gone";
      // A capture application that closed or crashed has let go of a recording whole up to then;
      // one whose window hid itself records on where no chord can safely reach it.
      stopped = decided;
      if (!capture::is_being_written(decided.path)) return before_chord::window_gone;
      throw std::runtime_error("the Kestrula window went away (hidden or closed) before Ctrl+Z, so none was sent, and "
                               "the recording " + unicode::to_utf8(decided.path) +
                               " may still be running: show the window and stop again");
    }
    if (++record.looked_again == looks_before_the_chord) {
      record.before_chord = "changing";
      throw std::runtime_error(changed_at_every_look("the recording runs on: stop again"));
    }
  }
}

int stop_and_file_recording(run_record& record) {
  record.seen = capture::find_capture_window();
  if (!record.seen->recording) return status_nothing_done;
  // The tail keeps the end of the match. A start waiting behind this stop means the next match
  // has begun: recording on would put its first seconds into this file and none of them into its own.
  const std::uint64_t tail_began = platform::monotonic_ms();
  capture::prepare_record_hotkey();
  record.tail_ended_by_rematch = wait_out_tail(tail_began + wait_before_stopping_ms);
  record.tail_ms = platform::monotonic_ms() - tail_began;
  capture::recording_state stopped;
  const before_chord found = look_before_stopping(record, stopped);
  if (found == before_chord::recording) {
    capture::press_record_hotkey();
    record.chord_pressed = true;
  }
  // Filed as soon as the application lets go; one that never does is retried below.
  record.released_after_ms = wait_for_release(stopped.path, platform::monotonic_ms());
  // The name is composed first, so its time is that of filing; the title is read again because
  // the capture application may have renamed the recording while it stopped.
  const std::wstring destination = finalize::make_destination_path();
  record.filed_from = capture::get_recording_file_path(stopped);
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
