#include "app/run.h"

#include <exception>

#include "app/process_locale.h"
#include "capture/capture.h"
#include "finalize/finalize.h"
#include "platform/platform.h"

namespace app {
namespace {

void stop_and_file_recording() {
  platform::sleep_ms(wait_before_stopping_ms);
  capture::press_record_hotkey();
  platform::sleep_ms(wait_after_stopping_ms);
  // The name is composed first, so its time is that of filing; the title is read again because
  // the capture application may have renamed the recording while it stopped.
  const std::wstring destination = finalize::make_destination_path();
  const std::wstring recording = capture::get_recording_file_path();
  finalize::file_recording(recording, destination);
}

}  // namespace

int run(const std::optional<std::vector<std::wstring>>& words) {
  if (!words || words->size() != 2) return status_nothing_done;
  const std::wstring& command = (*words)[1];
  if (command == L"start") {
    if (capture::is_recording()) return status_nothing_done;
    capture::press_record_hotkey();
    return status_done;
  }
  if (command == L"stop") {
    if (!capture::is_recording()) return status_nothing_done;
    stop_and_file_recording();
    return status_done;
  }
  return status_nothing_done;
}

int run_process() {
  try {
    install_process_locale();
    return run(platform::command_line_words());
  } catch (const std::exception& error) {
    platform::write_error_line(std::string("matchrec: ") + error.what());
  } catch (...) {
    platform::write_error_line("matchrec: unexpected error");
  }
  return status_failed;
}

}  // namespace app
