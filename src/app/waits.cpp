// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "app/waits.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "capture/capture.h"
#include "finalize/finalize.h"
#include "unicode/unicode.h"

namespace app {

namespace {

// Tested before subtracting because the values are unsigned: at 5003 a deadline of 5000 would wrap
// to a huge wait instead of giving 0.
unsigned ms_until(std::uint64_t deadline) {
  const std::uint64_t now = platform::monotonic_ms();
  return now < deadline ? static_cast<unsigned>(deadline - now) : 0;
}

}  // namespace

// Of two runs at most one waits for the other, or both would sit until their deadlines. Creation
// time decides first; sequence or id only breaks a tie.
bool waits_for(const platform::run_process& me, const platform::run_process& other, bool numbered) {
  if (other.created != me.created) return other.created < me.created;
  // A number me could not read says nothing of where that run stands; guessing would let two
  // runs that read differently wait for each other.
  if (numbered) return me.sequence != 0 && other.sequence != 0 && other.sequence < me.sequence;
  return other.id < me.id;
}

std::vector<platform::run_process> runs_to_wait_for(const platform::run_list& list, unsigned long me) {
  const auto self = std::find_if(list.runs.begin(), list.runs.end(),
                                 [me](const platform::run_process& run) { return run.id == me; });
  // Without its own entry this run has no creation time to compare, so it waits for none.
  if (self == list.runs.end()) return {};
  std::vector<platform::run_process> earlier;
  for (const platform::run_process& run : list.runs) {
    if (run.id != me && waits_for(*self, run, list.numbered)) earlier.push_back(run);
  }
  // Oldest first, so a wait that times out names the oldest run still at work.
  std::sort(earlier.begin(), earlier.end(), [](const platform::run_process& a, const platform::run_process& b) {
    return std::tie(a.created, a.sequence, a.id) < std::tie(b.created, b.sequence, b.id);
  });
  return earlier;
}

void wait_for_earlier_runs(std::uint64_t deadline, bool rematch, earlier_runs_wait& wait) {
  const std::uint64_t asked = platform::monotonic_ms();
  const std::optional<platform::run_list> list = platform::live_runs();
  if (!list) return;  // the run lock alone orders the runs
  const std::vector<platform::run_process> earlier = runs_to_wait_for(*list, platform::process_id());
  // Set even when no run is earlier, so the log shows an empty list instead of null.
  wait.ids.emplace();
  for (const platform::run_process& run : earlier) wait.ids->push_back(run.id);
  // All are told before the first wait: a stop further down the list can then cut its tail short
  // while this run still waits for an older one.
  if (rematch) {
    for (const platform::run_process& run : earlier) platform::tell_rematch_begun(run);
  }
  for (const platform::run_process& run : earlier) {
    // The time left is worked out anew for each run, so all the waits together share one deadline.
    const bool ended = platform::wait_for_run_to_end(run, ms_until(deadline));
    // Noted before the throw, so a failed run's log line also tells how long it waited.
    wait.waited_ms = platform::monotonic_ms() - asked;
    if (!ended) {
      throw std::runtime_error("an earlier matchrec run (process " + std::to_string(run.id) + ") is still at work after " +
                               std::to_string(turn_bound_ms / 1000) + " s");
    }
  }
}

platform::lock_result take_run_lock(std::uint64_t deadline, std::uint64_t& waited_ms) {
  const std::uint64_t asked = platform::monotonic_ms();
  const platform::lock_result taken = platform::acquire_run_lock(ms_until(deadline));
  waited_ms += platform::monotonic_ms() - asked;
  return taken;
}

bool wait_out_tail(std::uint64_t deadline) { return platform::wait_for_rematch(ms_until(deadline)); }

// Any state but written counts as released, including a file that is gone or cannot be asked;
// filing deals with those.
std::optional<std::uint64_t> wait_for_release(const capture::recording_state& decided, std::uint64_t since) {
  const std::uint64_t deadline = since + release_watch_bound_ms;
  const auto released = [&decided] { return capture::recheck_recording(decided).state != platform::writing::written; };
  for (;;) {
    if (released()) {
      const std::uint64_t free_at = platform::monotonic_ms();
      platform::sleep_ms(release_settle_ms);
      // It must still be free after the settling pause, or the watch goes on. The result leaves
      // that pause out: since 1000, first free at 1400, gives 400.
      if (released()) return free_at - since;
    }
    // Running out of time is no error here: the stop goes on to file_once_released, which has its
    // own bound.
    if (platform::monotonic_ms() >= deadline) return std::nullopt;
    platform::sleep_ms(release_watch_poll_ms);
  }
}

std::optional<std::uint64_t> wait_for_recording_to_show(std::uint64_t pressed) {
  // The bound runs from this call, while the time returned counts from the chord.
  const std::uint64_t deadline = platform::monotonic_ms() + recording_shows_bound_ms;
  for (;;) {
    if (capture::find_capture_window().recording) return platform::monotonic_ms() - pressed;
    if (platform::monotonic_ms() >= deadline) return std::nullopt;
    platform::sleep_ms(recording_shows_poll_ms);
  }
}

std::wstring file_once_released(const std::wstring& recording, const std::wstring& destination, bool chord_sent,
                                int& retries) {
  const std::uint64_t deadline = platform::monotonic_ms() + release_bound_ms;
  for (;;) {
    // An empty result means the file is still held, so it is tried again; the first attempt comes
    // before any look at the clock.
    if (const auto filed = finalize::file_recording(recording, destination)) return *filed;
    if (platform::monotonic_ms() >= deadline) {
      // A capture application that never took the chord still writes the file and looks exactly
      // like a released one that another program holds: both causes are named.
      std::string why = "filing the recording: " + unicode::to_utf8(recording) + " is still held open " +
                        std::to_string(release_bound_ms / 1000) + " s after ";
      why += chord_sent ? std::string("the stop's Ctrl+Z: the capture application may not have taken the chord and "
                                      "still be recording (") + chord_not_taken_causes + "), or another program holds it"
                        : "the stop found it no longer recording (stopped by hand, or its application closing): "
                          "the capture application may still be finishing it, or another program holds it";
      throw std::runtime_error(why);
    }
    platform::sleep_ms(release_retry_ms);
    // Counted in the caller's record as it goes, so the number survives the throw above and
    // reaches the log.
    ++retries;
  }
}

}  // namespace app
