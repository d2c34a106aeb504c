#include "app/waits.h"

#include <stdexcept>

#include "app/text.h"
#include "capture/capture.h"
#include "finalize/finalize.h"

namespace app {

platform::lock_result take_run_lock(std::uint64_t& waited_ms) {
  const std::uint64_t asked = platform::monotonic_ms();
  const platform::lock_result taken = platform::acquire_run_lock(run_lock_bound_ms);
  waited_ms += platform::monotonic_ms() - asked;
  return taken;
}

void sleep_until(std::uint64_t deadline) {
  const std::uint64_t now = platform::monotonic_ms();
  if (now < deadline) platform::sleep_ms(static_cast<unsigned>(deadline - now));
}

void wait_for_recording_to_show() {
  const std::uint64_t deadline = platform::monotonic_ms() + recording_shows_bound_ms;
  for (;;) {
    const capture::recording_state now = capture::probe_recording();
    if (now.recording || now.title.empty() || platform::monotonic_ms() >= deadline) return;
    platform::sleep_ms(recording_shows_poll_ms);
  }
}

std::wstring file_once_released(const std::wstring& recording, const std::wstring& destination, int& retries) {
  const std::uint64_t deadline = platform::monotonic_ms() + release_bound_ms;
  for (;;) {
    if (const auto filed = finalize::file_recording(recording, destination)) return *filed;
    if (platform::monotonic_ms() >= deadline) {
      throw std::runtime_error("filing the recording: " + to_utf8(recording) + " is still held open " +
                               std::to_string(release_bound_ms / 1000) + " s after it was stopped");
    }
    platform::sleep_ms(release_retry_ms);
    ++retries;
  }
}

}  // namespace app
