// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// How a run waits on what it does not control: another run, the capture application starting a
// recording, the capture application letting go of a finished one. Short loops over the
// platform's clock and sleep.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "platform/platform.h"

namespace app {

// The longest a run waits for the runs before it, all told: above a stop with every retry (about
// 95 s), so only a run that hangs makes the next one give up.
inline constexpr unsigned turn_bound_ms = 180000;

// How long a start watches for the recording its chord asked for, and how often it looks: long
// enough for an encoder that takes seconds to warm up.
inline constexpr unsigned recording_shows_bound_ms = 10000;
inline constexpr unsigned recording_shows_poll_ms = 50;

// Why a capture application that shows its window may take no Ctrl+Z from matchrec. Windows passes
// injected keys only to programs of the same or a lower integrity level, and says nothing when it
// keeps them back; how that applies to a hotkey a program running as administrator registered,
// while another window has the keyboard, it does not document (docs/windows.md, Keyboard).
inline constexpr const char* chord_not_taken_causes =
    "it may run as administrator while matchrec does not, show a dialog, or use another record hotkey";

// How long a finished recording that is still held open is retried, and how often.
inline constexpr unsigned release_bound_ms = 60000;
inline constexpr unsigned release_retry_ms = 250;

// Whether the run me waits for the run other, judged from what me could read: by creation time;
// within one creation time by the system's sequence numbers where me could read both, else by
// process id where the system numbers no process. It depends on facts about the two runs alone,
// so no runs can wait for each other in a circle, whatever each could read of the others: within
// one creation time, where the system numbers processes, every wait goes to a lower number, and
// elsewhere to a lower id.
bool waits_for(const platform::run_process& me, const platform::run_process& other, bool numbered);

// The runs of the list that the run with this id waits for, oldest first.
std::vector<platform::run_process> runs_to_wait_for(const platform::run_list& list, unsigned long me);

// How a run waited for the runs launched before it: the ids of those it found alive, oldest first
// (nullopt: the process list could not be read, or the run never looked), and for how long.
struct earlier_runs_wait {
  std::optional<std::vector<unsigned long>> ids;
  std::uint64_t waited_ms = 0;
};

// Waits, until the monotonic clock reads deadline, for every live run of this program that was
// launched before this one to end, oldest first. A start (rematch) first tells each of them that
// the next match has begun, so that a stop among them ends its tail. Notes in wait whom it waits
// for before waiting, and the time spent on every way out; throws when one is still alive at the
// deadline.
void wait_for_earlier_runs(std::uint64_t deadline, bool rematch, earlier_runs_wait& wait);

// Takes the run lock, waiting until the deadline at most for a run that holds it; tells how it was
// taken (or that the deadline passed) and adds the time spent waiting to waited_ms.
platform::lock_result take_run_lock(std::uint64_t deadline, std::uint64_t& waited_ms);

// A stop's tail: until the monotonic clock reads deadline, or until a start launched after it
// says the next match has begun. Returns whether a start ended it.
bool wait_out_tail(std::uint64_t deadline);

// How long a stop watches the recording it stopped for the capture application to let go of it,
// how often it looks, and how long the file must then stay free before it is moved: an
// application may close a finished file and open it again at once to finish writing it.
inline constexpr unsigned release_watch_bound_ms = 10000;
inline constexpr unsigned release_watch_poll_ms = 50;
inline constexpr unsigned release_settle_ms = 250;

// After a stop's chord, or the end of its tail when it sent none, at that reading of the monotonic
// clock: how long from then the recording the stop decided on took to be let go of for good
// (written by no program, or gone from its place, and still so after the settle); nullopt when it
// was still held at the bound.
std::optional<std::uint64_t> wait_for_release(const capture::recording_state& decided, std::uint64_t since);

// After a start's chord, pressed at that reading of the monotonic clock: how long from then the
// recording took to show; nullopt when the bound passed without it. A capture window that went
// away is watched for until the bound, as it may come back.
std::optional<std::uint64_t> wait_for_recording_to_show(std::uint64_t pressed);

// Files the recording under the destination (or its first free number), retrying while the
// capture application still holds it open and counting the retries. Returns where it was filed;
// throws on any other failure, or when it is still held at the bound, saying why it may be held:
// after the stop's own chord (chord_sent), most likely a chord the application did not take;
// without one, an application still finishing it, or another program.
std::wstring file_once_released(const std::wstring& recording, const std::wstring& destination, bool chord_sent,
                                int& retries);

}  // namespace app
