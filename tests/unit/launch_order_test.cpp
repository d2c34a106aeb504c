// Consecutive matches as a match-analysis program launches them, played as separate runs on one
// simulated clock: whatever the gaps, the runs' start-up times and the capture application's
// delays, each match is filed exactly once under its own facts and nothing records on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "app/run.h"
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
  void SetUp() override {
    fake::reset();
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
};

// One launcher starting a second run a moment after the first, where the second starts up faster
// and so would reach the run lock first.
TEST_F(launch_order, a_run_launched_a_moment_later_waits_however_fast_it_starts_up) {
  for (const bool sequenced : {true, false}) {
    for (const unsigned gap : {0u, 1u, 5u, 20u, 50u, 100u}) {
      SetUp();
      // A match ends and the next begins: the stop, then the start.
      play_and_check({{run_of(L"start", 1, 0, 100), run_of(L"stop", 1, 60000, 300), run_of(L"start", 2, 60000 + gap, 80),
                       run_of(L"stop", 2, 120000, 100)},
                      {.start_after_ms = 300, .numbered = true},
                      sequenced});
      SetUp();
      // A match called off as it begins: the start, then the stop.
      play_and_check({{run_of(L"start", 1, 0, 300), run_of(L"stop", 1, gap, 80)},
                      {.start_after_ms = 300, .numbered = true},
                      sequenced});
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
    SetUp();
    schedule s;
    s.sequenced = between(0, 1) == 1;
    s.capture = {.start_after_ms = between(0, 1500), .release_after_ms = between(0, 20000), .numbered = true};
    unsigned at = 0;
    const int matches = static_cast<int>(between(1, 4));
    for (int match = 1; match <= matches; ++match) {
      if (match > 1) at += short_or_long(60000);
      s.launches.push_back(run_of(L"start", match, at, between(80, 300)));
      at += short_or_long(90000);
      s.launches.push_back(run_of(L"stop", match, at, between(80, 300)));
    }
    play_and_check(s);
    if (HasFailure()) break;  // one schedule's story is enough to go on
  }
}

}  // namespace
