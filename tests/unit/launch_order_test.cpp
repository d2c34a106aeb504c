// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// Consecutive matches as a match-analysis program launches them, played as separate runs on one
// simulated clock: whatever the gaps, the runs' start-up times and the capture application's
// delays, each match is filed exactly once under its own facts and nothing records on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <sstream>

#include "app/run.h"
#include "app/waits.h"
#include "fake_desktop.h"

namespace {

struct schedule {
  std::vector<fake::launch> launches;  // a start and a stop per match, match by match
  fake::capture_behaviour capture;
  bool sequenced = false;
};

fake::launch run_of(const std::wstring& word, int match, unsigned at_ms, unsigned startup_ms) {
  return {at_ms, startup_ms, {L"matchrec.exe", word}, {{L"ZENDRI_STAGE", L"m" + std::to_wstring(match)}}};
}

std::string describe(const schedule& s) {
  std::ostringstream text;
  text << (s.sequenced ? "sequenced" : "creation times") << ", capture starts after " << s.capture.start_after_ms
       << " ms and lets go " << s.capture.release_after_ms << " ms after the chord:";
  for (const fake::launch& l : s.launches) {
    text << ' ' << fake::narrow(l.words[1]) << ' ' << fake::narrow(l.environment.at(L"ZENDRI_STAGE")) << " at "
         << l.at_ms << "+" << l.startup_ms;
  }
  return text.str();
}

class launch_order : public testing::Test {
 protected:
  void SetUp() override { arrange(); }
  // The desktop each case starts from.
  static void arrange() {
    fake::set_clock(2015, 8, 23, 21, 0, 0);
    desktop().runs.clear();  // only the played runs live
    desktop().environment[L"ZENDRI_MP4_DESTDIR"] = L"C:\\rec";
    desktop().files[L"C:\\rec"] = {fake::file_kind::directory};
  }
  static fake::desktop& desktop() { return fake::the_desktop(); }

  // Plays the schedule and checks what must hold after any schedule of whole matches.
  static void play_and_check(const schedule& s) {
    SCOPED_TRACE(describe(s));
    fake::run_capture_application(L"C:\\rec", L"capture.avi", s.capture);
    const std::vector<int> statuses = fake::play(s.launches, s.sequenced, app::run_process);

    EXPECT_THAT(statuses, testing::Each(app::status_done));
    EXPECT_THAT(desktop().error_lines, testing::IsEmpty());
    const int matches = static_cast<int>(s.launches.size() / 2);
    for (int match = 1; match <= matches; ++match) {
      const std::string facts = "_m" + std::to_string(match) + "__.avi";
      std::vector<std::string> filed;
      for (const auto& [path, file] : desktop().files) {
        if (fake::narrow(path).ends_with(facts)) filed.push_back(file.content);
      }
      EXPECT_THAT(filed, testing::ElementsAre("frames of capture-" + std::to_string(match) + ".avi"))
          << "match " << match << " is filed once, with the recording made for it";
    }
    for (const auto& [path, file] : desktop().files) {
      EXPECT_NE(file.kind, fake::file_kind::held) << fake::narrow(path) << " still records after the last stop";
      EXPECT_FALSE(fake::narrow(path).starts_with("C:\\rec\\capture")) << fake::narrow(path) << " was never filed";
    }
  }

 private:
  fake::fresh_desktop desktop_;
};

// One launcher starting a second run a moment after the first, where the second starts up faster
// and so would reach the run lock first.
TEST_F(launch_order, a_run_launched_a_moment_later_waits_however_fast_it_starts_up) {
  for (const bool sequenced : {true, false}) {
    for (const unsigned gap : {0u, 1u, 5u, 20u, 50u, 100u}) {
      // Without sequence numbers, launches within one tick go by process id: a limit of the system.
      if (!sequenced && gap < fake::creation_tick_ms) continue;
      {
        const fake::fresh_desktop fresh;
        arrange();
        // A match ends and the next begins: the stop, then the start.
        play_and_check({{run_of(L"start", 1, 0, 100), run_of(L"stop", 1, 60000, 300),
                         run_of(L"start", 2, 60000 + gap, 80), run_of(L"stop", 2, 120000, 100)},
                        {.start_after_ms = 300, .numbered = true},
                        sequenced});
      }
      {
        const fake::fresh_desktop fresh;
        arrange();
        // A match called off as it begins: the start, then the stop.
        play_and_check({{run_of(L"start", 1, 0, 300), run_of(L"stop", 1, gap, 80)},
                        {.start_after_ms = 300, .numbered = true},
                        sequenced});
      }
    }
  }
}

// Random lengths, gaps (often shorter than a run's start-up), start-up times, and capture
// application delays in starting and in letting go, thousands of times over.
TEST_F(launch_order, random_schedules_of_consecutive_matches_file_each_match_once) {
#ifdef _WIN32
  constexpr int schedules = 300;  // the same schedules, fewer of them: threads cost more under Wine
#else
  constexpr int schedules = 3000;
#endif
  std::mt19937 random(20261213);
  const auto between = [&random](unsigned low, unsigned high) {
    return std::uniform_int_distribution<unsigned>(low, high)(random);
  };
  // Often shorter than a run takes to start up, sometimes minutes.
  const auto short_or_long = [&](unsigned longest) { return between(0, 3) < 2 ? between(0, 300) : between(300, longest); };
  for (int i = 0; i < schedules; ++i) {
    const fake::fresh_desktop fresh;
    arrange();
    schedule s;
    s.sequenced = between(0, 1) == 1;
    s.capture = {.start_after_ms = between(0, 1500), .release_after_ms = between(0, 20000), .numbered = true};
    unsigned at = 0;
    const int matches = static_cast<int>(between(1, 4));
    // Without sequence numbers, launches within one tick go by process id: a limit of the system.
    const unsigned least_gap = s.sequenced ? 0 : fake::creation_tick_ms;
    for (int match = 1; match <= matches; ++match) {
      if (match > 1) at += std::max(least_gap, short_or_long(60000));
      s.launches.push_back(run_of(L"start", match, at, between(80, 300)));
      at += std::max(least_gap, short_or_long(90000));
      s.launches.push_back(run_of(L"stop", match, at, between(80, 300)));
    }
    play_and_check(s);
    if (HasFailure()) break;  // one schedule's story is enough to go on
  }
}

struct rematch_case {
  const char* name;
  unsigned offset_ms;   // the rematch's launch, after the stop's
  unsigned release_ms;  // how long the capture application takes to let go of a stopped recording
  unsigned stop_chord_by_ms;  // after the rematch's launch: when the previous recording ends at the latest
};

// A rematch launched while the previous match's stop records on: the previous recording ends as
// the rematch begins, and the rematch records from then on, in a file of its own.
TEST_F(launch_order, a_rematch_ends_the_previous_stops_tail_and_records_from_its_launch) {
  const rematch_case cases[] = {
      {"0 ms into the stop", 0, 0, 400},
      {"100 ms into the stop", 100, 0, 400},
      {"4 s into the stop", 4000, 0, 400},
      {"19 s into the stop", 19000, 0, 400},
      {"while the stop waits 3 s for the release", 21000, 3000, 0},
  };
  for (const rematch_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fake::fresh_desktop fresh;
    arrange();
    fake::run_capture_application(L"C:\\rec", L"capture.avi", {.release_after_ms = c.release_ms, .numbered = true});
    std::vector<std::pair<fake::time_point, std::string>> chords;
    const std::function<void()> application = desktop().on_record_hotkey;
    desktop().on_record_hotkey = [&chords, application] {
      application();
      chords.push_back({desktop().now, desktop().calls.back()});
    };
    const fake::time_point began = desktop().now;
    const unsigned stop_at = 60000, rematch_at = stop_at + c.offset_ms;

    const std::vector<int> statuses = fake::play(
        {run_of(L"start", 1, 0, 300), run_of(L"stop", 1, stop_at, 300), run_of(L"start", 2, rematch_at, 300)}, true,
        app::run_process);

    EXPECT_THAT(statuses, testing::ElementsAre(app::status_done, app::status_done, app::status_done));
    ASSERT_EQ(chords.size(), 3u);
    const auto ms_after_rematch = [&](fake::time_point t) {
      return (t - began - std::chrono::milliseconds{rematch_at}).count();
    };
    EXPECT_EQ(chords[1].second, "capture application stops");
    // The stop's tail is cut by a rematch launched in it; one launched after its chord changes nothing.
    const long long stopped = ms_after_rematch(chords[1].first);
    if (c.offset_ms < 20000) {
      EXPECT_LE(stopped, c.stop_chord_by_ms);
    } else {
      EXPECT_EQ(ms_after_rematch(chords[1].first), 20000 + 300 - static_cast<long long>(c.offset_ms));
    }
    EXPECT_EQ(chords[2].second, "capture application starts");
    EXPECT_LE(ms_after_rematch(chords[2].first), std::max<long long>(stopped, 0) + c.release_ms + 1000)
        << "the rematch records as soon as the stop has filed";
    EXPECT_EQ(desktop().files[L"C:\\rec\\20150823_2101_m1__.avi"].content, "frames of capture-1.avi");
    EXPECT_EQ(desktop().files[L"C:\\rec\\capture-2.avi"].kind, fake::file_kind::held) << "the rematch records";
  }
}

// Only a start launched after a stop, waiting for it, ends its tail: a second stop does not.
TEST_F(launch_order, a_second_stop_leaves_the_tail_whole_and_finds_nothing_to_stop) {
  fake::run_capture_application(L"C:\\rec", L"capture.avi", {.numbered = true});
  const fake::time_point began = desktop().now;

  const std::vector<int> statuses = fake::play(
      {run_of(L"start", 1, 0, 300), run_of(L"stop", 1, 60000, 300), run_of(L"stop", 1, 63000, 300)}, true,
      app::run_process);

  EXPECT_THAT(statuses, testing::ElementsAre(app::status_done, app::status_done, app::status_nothing_done));
  const std::vector<fake::time_point>& chords = desktop().chords;
  ASSERT_EQ(chords.size(), 2u);
  EXPECT_EQ(chords[1] - began, std::chrono::milliseconds{60000 + 300 + 20000}) << "the whole tail";
}

// A run whose list holds a process it could not read as the others could, such as one that ended
// between the list and the open: it and a run launched in the same tick after it must not wait for
// each other, and take turns in launch order.
TEST_F(launch_order, runs_that_read_each_other_differently_still_take_turns) {
  fake::run_capture_application(L"C:\\rec", L"capture.avi", {.start_after_ms = 300, .numbered = true});
  // The start is launched first, the stop 5 ms later, in the same tick, with a lower id; only the
  // start lists a process, created a tick later, whose number it could not read.
  desktop().view_of_runs = [](unsigned long id, std::vector<platform::run_process>& runs) {
    if (id == 9000) runs.push_back({9500, 0, runs.back().created + 160000});
  };
  const std::vector<int> statuses =
      fake::play({run_of(L"start", 1, 0, 300), run_of(L"stop", 1, 5, 80)}, true, app::run_process);

  EXPECT_THAT(statuses, testing::ElementsAre(app::status_done, app::status_done));
  EXPECT_THAT(desktop().error_lines, testing::IsEmpty());
  EXPECT_EQ(desktop().files[L"C:\\rec\\20150823_2100_m1__.avi"].content, "frames of capture-1.avi");
}

// A run B ends between another run's list and its wait, and a new run C is given B's id in the
// same clock tick, so C carries B's id and creation time. A, launched between them, lists B as
// before it; C lists A as before it. Were A to wait on the id and creation time it listed, it
// would wait for C while C waits for A, both until the bound.
TEST(waits_for_earlier_runs, a_run_waits_for_the_process_it_listed_not_a_newer_one_given_its_id) {
  struct reuse_case {
    const char* name;
    bool c_takes_the_id;  // else B only ends
  };
  const reuse_case cases[] = {{"B ends and C is given its id in the same tick", true}, {"B ends", false}};
  for (const reuse_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fake::fresh_desktop fresh;
    fake::desktop& d = fake::the_desktop();
    d.numbered = true;
    d.runs = {{20, 500, 1000}, {fake::run_under_test, 501, 1000}};
    d.view_of_runs = [&c](unsigned long id, std::vector<platform::run_process>&) {
      if (id != fake::run_under_test) return;
      fake::end_run(20);
      if (c.c_takes_the_id) fake::the_desktop().runs.push_back({20, 502, 1000});
    };
    app::earlier_runs_wait wait;
    const std::uint64_t began = platform::monotonic_ms();
    EXPECT_NO_THROW(app::wait_for_earlier_runs(began + app::turn_bound_ms, false, wait));
    EXPECT_EQ(wait.ids, std::optional(std::vector<unsigned long>{20}));
    EXPECT_EQ(wait.waited_ms, 0u) << "B had ended before the wait began";
    if (c.c_takes_the_id) {
      const std::vector<platform::run_process> c_waits_for =
          app::runs_to_wait_for({true, {{fake::run_under_test, 501, 1000}, {20, 502, 1000}}}, 20);
      ASSERT_EQ(c_waits_for.size(), 1u);
      EXPECT_EQ(c_waits_for[0].id, fake::run_under_test) << "C rightly waits for A";
    }
  }
}

using views = std::map<unsigned long, std::vector<platform::run_process>>;

// Whom each run waits for, from the view it has of the runs.
std::map<unsigned long, std::vector<unsigned long>> waits_of(const views& seen, bool numbered) {
  std::map<unsigned long, std::vector<unsigned long>> waits;
  for (const auto& [id, view] : seen) {
    for (const platform::run_process& run : app::runs_to_wait_for({numbered, view}, id)) waits[id].push_back(run.id);
  }
  return waits;
}

// A circle of runs each waiting for the next, as "a -> b -> a"; empty when there is none.
std::string circle_in(const std::map<unsigned long, std::vector<unsigned long>>& waits) {
  std::map<unsigned long, int> state;  // 1: on the path walked, 2: leads to no circle
  std::vector<unsigned long> path;
  std::string found;
  std::function<bool(unsigned long)> walk = [&](unsigned long id) {
    if (state[id] == 2) return false;
    if (state[id] == 1) {
      for (auto at = std::find(path.begin(), path.end(), id); at != path.end(); ++at) found += std::to_string(*at) + " -> ";
      found += std::to_string(id);
      return true;
    }
    state[id] = 1;
    path.push_back(id);
    if (const auto next = waits.find(id); next != waits.end()) {
      for (const unsigned long other : next->second) {
        if (walk(other)) return true;
      }
    }
    path.pop_back();
    state[id] = 2;
    return false;
  };
  for (const auto& [id, _] : waits) {
    if (walk(id)) return found;
  }
  return {};
}

// Each run judges from its own view: numbers it could not read, runs gone between the list and
// the open. Whom it waits for follows from facts about it and the other alone, so no views can
// make runs wait for each other in a circle; and where every run reads every number, each waits
// for exactly the runs launched before it.
TEST(runs_to_wait_for, no_views_make_runs_wait_for_each_other_in_a_circle) {
  struct view_case {
    const char* name;
    bool numbered;
    std::vector<platform::run_process> runs;  // in launch order: {id, sequence, created}
    std::vector<std::pair<unsigned long, unsigned long>> unread;  // {judge, run whose number it could not read}
    std::vector<std::pair<unsigned long, unsigned long>> unlisted;  // {judge, run gone before it listed}
    std::map<unsigned long, std::vector<unsigned long>> waits;
  };
  const view_case cases[] = {
      {"every number read, one tick, ids against launch order", true,
       {{30, 500, 1000}, {20, 501, 1000}, {10, 502, 1000}}, {}, {},
       {{20, {30}}, {10, {30, 20}}}},
      {"the run launched first cannot read the second's number", true,
       {{20, 500, 1000}, {10, 501, 1000}}, {{20, 10}}, {},
       {{10, {20}}}},
      {"the run launched second cannot read the first's number", true,
       {{20, 500, 1000}, {10, 501, 1000}}, {{10, 20}}, {},
       {}},
      {"each reads a different one of three, in one tick", true,
       {{30, 500, 1000}, {20, 501, 1000}, {10, 502, 1000}}, {{30, 20}, {20, 10}, {10, 30}}, {},
       {{20, {30}}, {10, {20}}}},
      {"a run gone between one's list and its open, four in one tick", true,
       {{40, 500, 1000}, {30, 501, 1000}, {20, 502, 1000}, {10, 503, 1000}}, {{30, 40}, {10, 20}}, {{20, 40}},
       {{20, {30}}, {10, {40, 30}}}},
      {"a run that cannot read its own number waits for none in its tick", true,
       {{30, 500, 1000}, {20, 501, 1000}, {10, 502, 1000}}, {{20, 20}}, {},
       {{10, {30, 20}}}},
      {"two ticks, numbers unread across them", true,
       {{40, 500, 1000}, {30, 501, 1000}, {20, 502, 2000}, {10, 503, 2000}}, {{20, 40}, {20, 30}, {10, 20}}, {},
       {{30, {40}}, {20, {30, 40}}, {10, {40, 30}}}},
      {"nothing numbered: one tick goes by id", false,
       {{10, 0, 1000}, {30, 0, 1000}, {20, 0, 2000}}, {}, {},
       {{30, {10}}, {20, {10, 30}}}},
  };
  const auto views_of = [](const view_case& c) {
    views seen;
    for (const platform::run_process& judge : c.runs) {
      std::vector<platform::run_process>& view = seen[judge.id];
      for (platform::run_process run : c.runs) {
        const std::pair<unsigned long, unsigned long> pair{judge.id, run.id};
        if (std::find(c.unlisted.begin(), c.unlisted.end(), pair) != c.unlisted.end()) continue;
        if (std::find(c.unread.begin(), c.unread.end(), pair) != c.unread.end()) run.sequence = 0;
        view.push_back(run);
      }
    }
    return seen;
  };
  for (const view_case& c : cases) {
    const auto waits = waits_of(views_of(c), c.numbered);
    EXPECT_EQ(circle_in(waits), "") << c.name;
    EXPECT_EQ(waits, c.waits) << c.name;
  }
}

// Every way three or four runs created in one tick can read or miss each other's numbers (three
// runs also their own), in every order of their numbers against their ids.
TEST(runs_to_wait_for, no_reading_of_numbers_in_one_tick_makes_a_circle) {
  for (const unsigned long count : {3ul, 4ul}) {
    std::vector<std::uint64_t> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 500);
    const bool own_may_be_unread = count == 3;
    do {
      for (unsigned long unread = 0; unread < (1ul << (count * count)); ++unread) {
        if (!own_may_be_unread && (unread & 0b1000'0100'0010'0001) != 0) continue;
        views seen;
        for (unsigned long judge = 0; judge < count; ++judge) {
          for (unsigned long run = 0; run < count; ++run) {
            const bool read = (unread >> (judge * count + run) & 1) == 0;
            seen[10 * (judge + 1)].push_back({10 * (run + 1), read ? numbers[run] : 0, 1000});
          }
        }
        const std::string circle = circle_in(waits_of(seen, true));
        ASSERT_EQ(circle, "") << count << " runs numbered " << testing::PrintToString(numbers) << ", unread mask "
                              << unread;
      }
    } while (std::next_permutation(numbers.begin(), numbers.end()));
  }
}

}  // namespace
