#include "app/waits.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "app/text.h"
#include "capture/capture.h"
#include "finalize/finalize.h"

namespace app {

namespace {

unsigned ms_until(std::uint64_t deadline) {
  const std::uint64_t now = platform::monotonic_ms();
  return now < deadline ? static_cast<unsigned>(deadline - now) : 0;
}

}  // namespace

bool launched_before(const platform::run_process& a, const platform::run_process& b) {
  if (a.sequence != 0 && b.sequence != 0) return a.sequence < b.sequence;
  if (a.created != b.created) return a.created < b.created;
  return a.id < b.id;
}

int wait_for_earlier_runs(std::uint64_t deadline, std::uint64_t& waited_ms) {
  const std::uint64_t asked = platform::monotonic_ms();
  std::vector<platform::run_process> runs = platform::live_runs();
  // Sequence numbers only where every run has one, so that the order is one order for all.
  if (std::any_of(runs.begin(), runs.end(), [](const platform::run_process& run) { return run.sequence == 0; })) {
    for (platform::run_process& run : runs) run.sequence = 0;
  }
  const auto self = std::find_if(runs.begin(), runs.end(),
                                 [](const platform::run_process& run) { return run.id == platform::process_id(); });
  if (self == runs.end()) return 0;  // the list could not be read: the run lock alone orders runs
  const platform::run_process me = *self;
  std::erase_if(runs, [&me](const platform::run_process& run) { return !launched_before(run, me); });
  std::sort(runs.begin(), runs.end(), launched_before);
  for (const platform::run_process& earlier : runs) {
    if (!platform::wait_for_run_to_end(earlier, ms_until(deadline))) {
      throw std::runtime_error("an earlier matchrec run (process " + std::to_string(earlier.id) + ") is still at work after " +
                               std::to_string(turn_bound_ms / 1000) + " s");
    }
  }
  waited_ms += platform::monotonic_ms() - asked;
  return static_cast<int>(runs.size());
}

platform::lock_result take_run_lock(std::uint64_t deadline, std::uint64_t& waited_ms) {
  const std::uint64_t asked = platform::monotonic_ms();
  const platform::lock_result taken = platform::acquire_run_lock(ms_until(deadline));
  waited_ms += platform::monotonic_ms() - asked;
  return taken;
}

void sleep_until(std::uint64_t deadline) {
  if (const unsigned left = ms_until(deadline)) platform::sleep_ms(left);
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
