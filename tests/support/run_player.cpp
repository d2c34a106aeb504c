// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// Several runs of the program on one simulated desktop and clock. Each run is a thread, but only
// one steps at a time, handed the turn by the player; so a schedule plays the same way every time,
// and a run's start-up, waits and sleeps interleave with the others' as the clock says.
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "fake_desktop.h"

namespace fake {
namespace {

struct played_run {
  launch launched;
  unsigned long id = 0;
  std::uint64_t sequence = 0;
  std::uint64_t created = 0;
  bool is_created = false;
  bool entered = false;
  bool finished = false;
  time_point wake{};                // while blocked: when it wakes at the latest
  std::function<bool()> unblocked;  // while blocked: what wakes it early
  int status = -1;
};

// Threads that carry played runs, kept for the next run once one ends: starting a thread costs
// far more than a whole run under the sanitizers. One turn at a time passes among them.
struct worker {
  std::thread thread;
  played_run* assigned = nullptr;
};

struct turns {
  std::mutex mutex;
  std::condition_variable changed;
  played_run* stepping = nullptr;  // nullptr: the player's turn, which comes when all are done
  std::vector<std::unique_ptr<worker>> workers;
  bool closing = false;

  ~turns() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closing = true;
    }
    changed.notify_all();
    for (auto& w : workers) w->thread.join();
  }
};

turns& the_turns() {
  static turns instance;
  return instance;
}

struct player {
  std::vector<std::unique_ptr<played_run>> runs;
  time_point began{};
  const std::function<int()>* program = nullptr;
};

player* playing = nullptr;
thread_local played_run* this_run = nullptr;

time_point created_at(const played_run& run) { return playing->began + std::chrono::milliseconds{run.launched.at_ms}; }

time_point enters_at(const played_run& run) { return created_at(run) + std::chrono::milliseconds{run.launched.startup_ms}; }

bool can_step(const played_run& run, time_point now) {
  return run.entered && !run.finished && (run.wake <= now || (run.unblocked && run.unblocked()));
}

void pass_turn(played_run* me);

void carry_runs(worker* me) {
  turns& t = the_turns();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(t.mutex);
      t.changed.wait(lock, [&] { return t.closing || (me->assigned != nullptr && t.stepping == me->assigned); });
      if (t.closing) return;
    }
    played_run* run = me->assigned;
    this_run = run;
    run->status = (*playing->program)();
    end_run(run->id);
    run->finished = true;
    this_run = nullptr;
    {
      std::lock_guard<std::mutex> lock(t.mutex);
      me->assigned = nullptr;
    }
    pass_turn(run);
  }
}

// Gives the run a thread: an idle one if there is one.
void start_thread_for(played_run* run) {
  turns& t = the_turns();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (auto& w : t.workers) {
    if (w->assigned == nullptr) {
      w->assigned = run;
      return;
    }
  }
  t.workers.push_back(std::make_unique<worker>());
  worker* w = t.workers.back().get();
  w->assigned = run;
  w->thread = std::thread(carry_runs, w);
}

// Moves the world on until a run can step, and returns it; nullptr once every run has finished.
// Called by whoever holds the turn; events fall due on that thread.
played_run* next_to_step() {
  desktop& d = the_desktop();
  for (;;) {
    played_run* next = nullptr;
    for (auto& run : playing->runs) {
      if (can_step(*run, d.now) && (next == nullptr || run->wake < next->wake)) next = run.get();
    }
    if (next) return next;
    for (auto& run : playing->runs) {
      if (!run->is_created && created_at(*run) <= d.now) {
        run->is_created = true;
        d.runs.push_back({run->id, run->sequence, run->created});
      }
      if (run->is_created && !run->entered && enters_at(*run) <= d.now) {
        run->entered = true;
        start_thread_for(run.get());
        return run.get();
      }
    }
    if (std::all_of(playing->runs.begin(), playing->runs.end(), [](const auto& run) { return run->finished; })) {
      return nullptr;
    }
    // Everyone waits: the clock moves to what falls due first, and one event runs if one is due.
    time_point due = time_point::max();
    if (!d.scheduled.empty()) due = d.scheduled.begin()->first;
    for (const auto& run : playing->runs) {
      if (!run->is_created) due = std::min(due, created_at(*run));
      else if (!run->entered) due = std::min(due, enters_at(*run));
      else if (!run->finished) due = std::min(due, run->wake);
    }
    if (due == time_point::max()) throw std::logic_error("played runs wait for each other with no bound");
    d.now = std::max(d.now, due);
    run_next_event(d.now);
  }
}

// Hands the turn to the next run (or back to the player) and, unless my run has finished, waits
// until it comes back. A run that is next itself goes on at once, without waking any thread.
void pass_turn(played_run* me) {
  played_run* next = next_to_step();
  if (next == me && me != nullptr) return;
  turns& t = the_turns();
  std::unique_lock<std::mutex> lock(t.mutex);
  t.stepping = next;
  t.changed.notify_all();
  if (me == nullptr || !me->finished) t.changed.wait(lock, [&] { return t.stepping == me; });
}

}  // namespace

const launch* calling_launch() { return this_run ? &this_run->launched : nullptr; }

unsigned long current_run_id() { return this_run ? this_run->id : run_under_test; }

bool block_played_run(time_point deadline, const std::function<bool()>& done) {
  played_run* me = this_run;
  me->wake = deadline;
  me->unblocked = done;
  pass_turn(me);
  me->unblocked = nullptr;
  return done && done();
}

std::vector<int> play(const std::vector<launch>& launches, bool sequenced, const std::function<int()>& program) {
  desktop& d = the_desktop();
  player p;
  p.began = d.now;
  p.program = &program;
  playing = &p;
  d.numbered = sequenced;
  for (std::size_t i = 0; i < launches.size(); ++i) {
    auto run = std::make_unique<played_run>();
    run->launched = launches[i];
    // Ids fall as launches follow, so that an order taken from ids would show.
    run->id = 9000 - 4 * static_cast<unsigned long>(i);
    run->sequence = sequenced ? 500 + i : 0;
    // Creation times in 100 ns units, stamped in whole ticks: within one tick only the sequence
    // numbers tell the launches apart.
    const auto at = static_cast<std::uint64_t>(p.began.time_since_epoch().count() + launches[i].at_ms);
    run->created = at / creation_tick_ms * creation_tick_ms * 10000;
    p.runs.push_back(std::move(run));
  }
  pass_turn(nullptr);
  std::vector<int> statuses;
  for (auto& run : p.runs) statuses.push_back(run->status);
  playing = nullptr;
  return statuses;
}

}  // namespace fake
