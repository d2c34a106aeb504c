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

// Why no recording showed after a start's chord, from the title the window judged before it showed
// then and shows now; notes in the record the same in a word.
std::string no_recording_shown(const capture::recording_state& judged, run_record& record) {
  const std::optional<std::wstring> title = platform::visible_window_title(judged.window);
  if (!title) {
    record.after_chord = "window gone";
    return "Ctrl+Z was sent, but the Kestrula window disappeared (hidden or closed) and showed no recording within " +
           std::to_string(recording_shows_bound_ms / 1000) +
           " s: a capture application that hides its window while it records may be recording where matchrec cannot "
           "see it, nor stop and file it; keep its window shown (minimised to the taskbar is fine)";
  }
  // A window that still shows the recording name it showed before the chord has not taken it: its
  // name says nothing of the folder. Only a recording named anew says where it is written.
  const capture::recording_state now = capture::look_at_title(*title);
  const bool names_another = !now.shown.empty() && now.shown != judged.shown;
  const std::wstring folder = finalize::get_dest_dir();
  const std::string in_folder =
      "the recordings folder (ZENDRI_MP4_DESTDIR: " +
      (folder.empty() ? std::string("unset, so the current folder") : unicode::to_utf8(folder)) + ")";
  const std::string named =
      "Ctrl+Z was sent and the Kestrula window names the recording \"" + unicode::to_utf8(now.shown) + "\", but ";
  if (names_another && now.path.empty()) {
    record.after_chord = "name refused";
    return named + "matchrec uses no name with a drive, a leading separator, a \"..\" element or a device name, which "
           "could lead outside " + in_folder + ": have the capture application record into that folder";
  }
  if (names_another && now.file != platform::file_type::regular) {
    record.after_chord = "not in folder";
    return named + in_folder + " holds no such file: set ZENDRI_MP4_DESTDIR to the folder the capture application "
           "records into";
  }
  record.after_chord = "no recording";
  return "Ctrl+Z was sent, but the Kestrula window still shows no recording after " +
         std::to_string(recording_shows_bound_ms / 1000) + " s: " + chord_not_taken_causes;
}

// A file named by the capture window that cannot be asked may be a recording: neither pressing the
// chord (it could stop it) nor answering that nothing records is safe.
void fail_unless_asked(const capture::recording_state& seen) {
  if (seen.probe.state == platform::writing::cannot_ask) {
    throw std::runtime_error(seen.probe.why + ", so no Ctrl+Z was sent");
  }
}

int start_recording(run_record& record) {
  // The chord goes to whatever program has the keyboard: without a capture window to confirm it,
  // it would be an Undo in someone's editor, and the match would go unrecorded all the same. The
  // look takes file-system calls, seconds on a network share, so the window is looked at again
  // just before the chord, and a window that changed meanwhile is judged afresh.
  for (;;) {
    record.seen = capture::find_capture_window();
    fail_unless_asked(*record.seen);
    if (record.seen->recording) return status_nothing_done;
    if (record.seen->title.empty()) throw std::runtime_error(no_capture_window(*record.seen));
    if (capture::still_shows(*record.seen)) break;
    if (++record.looked_again == looks_before_the_chord) throw std::runtime_error(changed_at_every_look("start again"));
  }
  const std::uint64_t pressed = platform::monotonic_ms();
  capture::press_record_hotkey();
  record.chord_pressed = true;
  // The lock is held until the chord shows, so the next run sees the recording it started.
  record.recording_showed_after_ms = wait_for_recording_to_show(pressed);
  if (!record.recording_showed_after_ms) throw std::runtime_error(no_recording_shown(*record.seen, record));
  record.after_chord = "recording";
  return status_done;
}

}  // namespace

before_chord_cell before_chord(platform::writing file, capture::window_fate window) {
  using platform::writing;
  using capture::window_fate;
  switch (file) {
    case writing::gone: return {stop_step::gone, "gone"};
    case writing::cannot_ask: return {stop_step::cannot_ask, "cannot be asked"};
    case writing::let_go:
      // Stopped by hand, or the application closed or crashed; a recording it started since, in
      // another file, is not the match's and runs on.
      return {stop_step::file, window == window_fate::shows_it || window == window_fate::shows_other ? "stopped by hand"
                                                                                                     : "window gone"};
    case writing::written: break;
  }
  switch (window) {
    case window_fate::shows_it: return {stop_step::chord_then_file, "recording"};
    // A chord now would reach another recording, or start one.
    case window_fate::shows_other: return {stop_step::watch_then_file, "stopped by hand"};
    case window_fate::hidden: return {stop_step::show_the_window, "window gone"};
    case window_fate::closed: return {stop_step::watch_then_file, "closing"};
  }
  return {stop_step::cannot_ask, "cannot be asked"};
}

namespace {

// The stop's look just before its chord, at the recording it decided on 20 s earlier and the window
// that showed it, and nothing else: another window or file that appeared meanwhile is not the
// match's. The file may take seconds to ask, so the window is read before and after it; one whose
// title changed meanwhile is looked at again. Throws, sending nothing, for the cells that fail.
stop_step look_before_stopping(run_record& record) {
  const capture::recording_state& decided = *record.seen;
  for (;;) {
    std::optional<std::wstring> title_before, title_after;
    capture::recheck_window(decided, title_before);
    const platform::write_probe file = capture::recheck_recording(decided);
    const capture::window_fate window = capture::recheck_window(decided, title_after);
    if (title_before == title_after) {
      const before_chord_cell cell = before_chord(file.state, window);
      record.before_chord = cell.word;
      const std::string recording = unicode::to_utf8(decided.path);
      switch (cell.step) {
        case stop_step::show_the_window:
          throw std::runtime_error("the Kestrula window was hidden before Ctrl+Z, so none was sent, and the recording " +
                                   recording + " is still running: show the window and stop again");
        case stop_step::gone:
          throw std::runtime_error("the recording " + recording +
                                   " is no longer in the recordings folder (moved, renamed or deleted), so no Ctrl+Z "
                                   "was sent and nothing was filed");
        case stop_step::cannot_ask: throw std::runtime_error(file.why + ", so no Ctrl+Z was sent and nothing was filed");
        default: return cell.step;
      }
    }
    if (++record.looked_again == looks_before_the_chord) {
      record.before_chord = "changing";
      throw std::runtime_error(changed_at_every_look("the recording runs on: stop again"));
    }
  }
}

int stop_and_file_recording(run_record& record) {
  record.seen = capture::find_capture_window();
  fail_unless_asked(*record.seen);
  if (!record.seen->recording) return status_nothing_done;
  const capture::recording_state& decided = *record.seen;
  // The tail keeps the end of the match. A start waiting behind this stop means the next match
  // has begun: recording on would put its first seconds into this file and none of them into its own.
  const std::uint64_t tail_began = platform::monotonic_ms();
  capture::prepare_record_hotkey();
  record.tail_ended_by_rematch = wait_out_tail(tail_began + wait_before_stopping_ms);
  record.tail_ms = platform::monotonic_ms() - tail_began;
  if (look_before_stopping(record) == stop_step::chord_then_file) {
    capture::press_record_hotkey();
    record.chord_pressed = true;
  }
  // Filed as soon as the application lets go; one that never does is retried below.
  record.released_after_ms = wait_for_release(decided, platform::monotonic_ms());
  // The name is composed first, so its time is that of filing.
  const std::wstring destination = finalize::make_destination_path();
  record.filed_from = capture::recording_to_file(decided);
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
