#include "app/run.h"

#include <exception>

#include "app/process_locale.h"
#include "app/waits.h"
#include "capture/capture.h"
#include "finalize/finalize.h"
#include "platform/platform.h"

namespace app {
namespace {

int start_recording() {
  if (capture::is_recording()) return status_nothing_done;
  capture::press_record_hotkey();
  // The lock is held until the chord shows, so the next run sees the recording it started.
  wait_for_recording_to_show();
  return status_done;
}

int stop_and_file_recording() {
  if (!capture::is_recording()) return status_nothing_done;
  const std::uint64_t chord_due = platform::monotonic_ms() + wait_before_stopping_ms;
  capture::prepare_record_hotkey();
  sleep_until(chord_due);
  // Stopped by hand meanwhile: the chord would start a recording nobody stops.
  if (capture::is_recording()) capture::press_record_hotkey();
  platform::sleep_ms(wait_after_stopping_ms);
  // The name is composed first, so its time is that of filing; the title is read again because
  // the capture application may have renamed the recording while it stopped.
  const std::wstring destination = finalize::make_destination_path();
  const std::wstring recording = capture::get_recording_file_path();
  file_once_released(recording, destination);
  return status_done;
}

}  // namespace

int run(const std::optional<std::vector<std::wstring>>& words) {
  if (!words || words->size() != 2) return status_nothing_done;
  const std::wstring& command = (*words)[1];
  if (command != L"start" && command != L"stop") return status_nothing_done;
  // Runs of the session take turns: each decides on the state the one before it left.
  take_run_lock();
  return command == L"start" ? start_recording() : stop_and_file_recording();
}

int run_process() {
  int status = status_failed;
  try {
    install_process_locale();
    status = run(platform::command_line_words());
  } catch (const std::exception& error) {
    platform::write_error_line(std::string("matchrec: ") + error.what());
  } catch (...) {
    platform::write_error_line("matchrec: unexpected error");
  }
  // Let go even after an error, so the next run does not wait for this process to end.
  platform::release_run_lock();
  return status;
}

}  // namespace app
