// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "app/run_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run.h"
#include "fake_desktop.h"
#include "log_lines.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

app::run_record filed_stop() {
  app::run_record r;
  r.ended = {{2015, 8, 23, 21, 30, 5}, 60};
  r.process_id = 4242;
  r.words = std::vector<std::wstring>{L"matchrec.exe", L"stop"};
  r.earlier = {std::vector<unsigned long>{4100, 4104}, 31840};
  r.lock = platform::lock_result::acquired;
  r.waited_for_other_run_ms = 1250;
  r.seen = capture::recording_state{.window = 7,
                                    .title = L"Kestrula: capture.avi",
                                    .shown = L"capture.avi",
                                    .path = L"C:\\rec\\capture.avi",
                                    .file = platform::file_type::regular,
                                    .recording = true};
  r.before_chord = "recording";
  r.chord_pressed = true;
  r.tail_ms = 4012;
  r.tail_ended_by_rematch = true;
  r.released_after_ms = 35;
  r.move_retries = 3;
  r.filed_from = L"C:\\rec\\capture.avi";
  r.filed = L"C:\\rec\\20150823_2130_a_b_c.avi";
  r.status = 0;
  return r;
}

struct line_case {
  const char* name;
  std::function<void(app::run_record&)> change;
  std::string line;
};

TEST(log_line, says_what_the_run_saw_and_did_in_one_line_of_json) {
  const line_case cases[] = {
      {"a stop that filed", [](app::run_record&) {},
       R"({"time":"2015-08-23T21:30:05+01:00","pid":4242,"words":["matchrec.exe","stop"],"earlier_runs":2,"earlier_pids":[4100,4104],"waited_for_earlier_runs_ms":31840,"lock":"acquired",)"
       R"("waited_for_other_run_ms":1250,"capture_window":true,"title":"Kestrula: capture.avi","recording":"C:\\rec\\capture.avi",)"
       R"("was_recording":true,"named":"capture.avi","folder_windows":0,"looked_again":0,"before_chord":"recording","after_chord":null,)"
       R"("chord":true,"recording_showed_after_ms":null,"tail_ms":4012,"tail_ended_by_rematch":true,)"
       R"("released_after_ms":35,"move_retries":3,"filed_from":"C:\\rec\\capture.avi",)"
       R"("filed":"C:\\rec\\20150823_2130_a_b_c.avi","status":0,"error":null})"
       "\r\n"},
      {"a command line that could not be split, west of UTC",
       [](app::run_record& r) { r = {{{2015, 1, 2, 3, 4, 59}, -210}, 7, std::nullopt}; r.status = 1; },
       R"({"time":"2015-01-02T03:04:59-03:30","pid":7,"words":null,"earlier_runs":null,"earlier_pids":null,"waited_for_earlier_runs_ms":0,"lock":null,"waited_for_other_run_ms":0,)"
       R"("capture_window":null,"title":null,"recording":null,"was_recording":null,"named":null,"folder_windows":null,)"
       R"("looked_again":0,"before_chord":null,"after_chord":null,"chord":false,"recording_showed_after_ms":null,)"
       R"("tail_ms":null,"tail_ended_by_rematch":null,"released_after_ms":null,"move_retries":0,"filed_from":null,)"
       R"("filed":null,"status":1,"error":null})"
       "\r\n"},
      {"a lock waited out",
       [](app::run_record& r) {
         r.lock = platform::lock_result::timed_out;
         r.seen.reset();
         r.before_chord.reset();
         r.chord_pressed = false;
         r.tail_ms.reset();
         r.released_after_ms.reset();
         r.move_retries = 0;
         r.filed_from.reset();
         r.filed.reset();
         r.status = 2;
         r.error = "matchrec: another matchrec run has held the run lock for 180 s";
       },
       R"({"time":"2015-08-23T21:30:05+01:00","pid":4242,"words":["matchrec.exe","stop"],"earlier_runs":2,"earlier_pids":[4100,4104],"waited_for_earlier_runs_ms":31840,"lock":"timed out",)"
       R"("waited_for_other_run_ms":1250,"capture_window":null,"title":null,"recording":null,"was_recording":null,)"
       R"("named":null,"folder_windows":null,"looked_again":0,"before_chord":null,"after_chord":null,)"
       R"("chord":false,"recording_showed_after_ms":null,"tail_ms":null,"tail_ended_by_rematch":null,"released_after_ms":null,)"
       R"("move_retries":0,"filed_from":null,"filed":null,"status":2,)"
       R"("error":"matchrec: another matchrec run has held the run lock for 180 s"})"
       "\r\n"},
  };
  for (const line_case& c : cases) {
    app::run_record record = filed_stop();
    c.change(record);
    EXPECT_EQ(app::log_line(record), c.line) << c.name;
  }
}

TEST(log_line, outside_text_cannot_break_the_line_or_forge_a_field) {
  app::run_record record = filed_stop();
  const std::wstring lone_surrogate(1, static_cast<wchar_t>(0xDC01));
  record.words = std::vector<std::wstring>{L"matchrec.exe", L"st\"op"};
  record.seen->title = L"Kestrula: a\",\"status\":0,\"x\":\"\r\n{\"forged\":1}\t\x01\x7f\u2028\u00e9" + lone_surrogate;
  record.error = "matchrec: \"quoted\"\r\nsecond line\\";
  const std::string line = app::log_line(record);
  EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << "one line, ended once";
  // The title's escapes as written: U+2028 ends a line for some readers, and a lone surrogate has
  // no UTF-8 form, so no parsed value can hold it (Boost.JSON refuses its escape).
  EXPECT_THAT(line, HasSubstr(R"("title":"Kestrula: a\",\"status\":0,\"x\":\"\r\n{\"forged\":1}\t\u0001\u007F\u2028)"
                              "\xc3\xa9"
                              R"(\uDC01",)"));
  // The rest read as JSON, from the same line but for the lone surrogate.
  record.seen->title.pop_back();
  const boost::json::object fields = fake::parse_log_line(app::log_line(record));
  EXPECT_EQ(fields.size(), fake::parse_log_line(app::log_line(filed_stop())).size()) << "no field added";
  EXPECT_EQ(fields.at("words"), (boost::json::array{"matchrec.exe", "st\"op"}));
  EXPECT_EQ(fields.at("title"), "Kestrula: a\",\"status\":0,\"x\":\"\r\n{\"forged\":1}\t\x01\x7f\u2028\u00e9");
  EXPECT_EQ(fields.at("status"), 0);
  EXPECT_EQ(fields.at("error"), "matchrec: \"quoted\"\r\nsecond line\\");
}

class run_log_test : public testing::Test {
 protected:
  void SetUp() override { arrange(); }
  // The desktop each case starts from.
  static void arrange() {
    fake::set_clock(2015, 8, 23, 21, 29, 35);
    desktop().utc_offset_minutes = 540;
    desktop().environment[L"ZENDRI_MP4_DESTDIR"] = L"C:\\rec";
    desktop().files[L"C:\\rec"] = {fake::file_kind::directory};
    desktop().files[L"C:\\logs"] = {fake::file_kind::directory};
    fake::run_capture_application(L"C:\\rec", L"capture.avi");
  }
  static fake::desktop& desktop() { return fake::the_desktop(); }
  // The lines of the log at C:\logs\matchrec.log.
  static std::vector<boost::json::object> log() { return fake::parse_log(desktop().files[L"C:\\logs\\matchrec.log"].content); }
  static int run(const std::wstring& word) {
    desktop().words = std::vector<std::wstring>{L"matchrec.exe", word};
    return app::run_process();
  }

 private:
  fake::fresh_desktop desktop_;
};

TEST_F(run_log_test, unset_or_empty_touches_no_file) {
  for (const bool set_empty : {false, true}) {
    const fake::fresh_desktop fresh;
    arrange();
    if (set_empty) desktop().environment[L"MATCHREC_LOG"] = L"";
    EXPECT_EQ(run(L"start"), app::status_done);
    std::vector<std::wstring> paths;
    for (const auto& [path, file] : desktop().files) paths.push_back(path);
    EXPECT_THAT(paths, ElementsAre(L"C:\\logs", L"C:\\rec", L"C:\\rec\\capture.avi")) << "only the recording is new";
    EXPECT_THAT(desktop().error_lines, IsEmpty());
  }
}

TEST_F(run_log_test, every_run_appends_its_own_line) {
  desktop().environment[L"MATCHREC_LOG"] = L"C:\\logs\\matchrec.log";
  EXPECT_EQ(run(L"start"), app::status_done);
  EXPECT_EQ(run(L"start"), app::status_nothing_done);
  EXPECT_EQ(run(L"bogus"), app::status_nothing_done);

  EXPECT_THAT(log(), ElementsAre(fake::has_fields({{"time", "2015-08-23T21:29:35+09:00"},
                                                   {"pid", 4242},
                                                   {"words", boost::json::array{"matchrec.exe", "start"}},
                                                   {"earlier_runs", 0},
                                                   {"earlier_pids", boost::json::array{}},
                                                   {"waited_for_earlier_runs_ms", 0},
                                                   {"lock", "acquired"},
                                                   {"waited_for_other_run_ms", 0},
                                                   {"capture_window", true},
                                                   {"title", "Kestrula"},
                                                   {"recording", ""},
                                                   {"was_recording", false},
                                                   {"named", ""},
                                                   {"folder_windows", 0},
                                                   {"looked_again", 0},
                                                   {"after_chord", "recording"},
                                                   {"chord", true},
                                                   {"recording_showed_after_ms", 16},
                                                   {"status", 0}}),
                                 fake::has_fields({{"words", boost::json::array{"matchrec.exe", "start"}},
                                                   {"title", "Kestrula: capture.avi"},
                                                   {"recording", "C:\\rec\\capture.avi"},
                                                   {"was_recording", true},
                                                   {"named", "capture.avi"},
                                                   {"folder_windows", 0},
                                                   {"looked_again", 0},
                                                   {"after_chord", nullptr},
                                                   {"chord", false},
                                                   {"recording_showed_after_ms", nullptr},
                                                   {"status", 1}}),
                                 fake::has_fields({{"words", boost::json::array{"matchrec.exe", "bogus"}},
                                                   {"earlier_runs", nullptr},
                                                   {"earlier_pids", nullptr},
                                                   {"waited_for_earlier_runs_ms", 0},
                                                   {"lock", nullptr},
                                                   {"status", 1}})));
  EXPECT_THAT(desktop().error_lines, IsEmpty());
}

TEST_F(run_log_test, a_failed_run_logs_the_line_it_wrote_to_standard_error) {
  desktop().environment[L"MATCHREC_LOG"] = L"C:\\logs\\matchrec.log";
  run(L"start");
  desktop().files.erase(L"C:\\rec");  // nowhere to file the recording

  EXPECT_EQ(run(L"stop"), app::status_failed);

  ASSERT_EQ(desktop().error_lines.size(), 1u);
  EXPECT_EQ(desktop().error_lines[0], "matchrec: move: no such folder: C:\\rec");
  ASSERT_EQ(log().size(), 2u);
  EXPECT_THAT(log()[1], fake::has_fields({{"chord", true},
                                          {"recording_showed_after_ms", nullptr},
                                          {"tail_ms", 20000},
                                          {"tail_ended_by_rematch", false},
                                          {"released_after_ms", 0},
                                          {"move_retries", 0},
                                          {"filed_from", "C:\\rec\\capture.avi"},
                                          {"filed", nullptr},
                                          {"status", 2},
                                          {"error", desktop().error_lines[0]}}));
}

// The words do not depend on the locale: "words": null is kept for a line that could not be split.
TEST_F(run_log_test, a_run_whose_locale_fails_logs_its_words) {
  desktop().environment[L"MATCHREC_LOG"] = L"C:\\logs\\matchrec.log";
  desktop().japanese.reset();
  EXPECT_EQ(run(L"stop"), app::status_failed);
  EXPECT_THAT(log(), ElementsAre(fake::has_fields({{"words", boost::json::array{"matchrec.exe", "stop"}},
                                                   {"earlier_runs", nullptr},
                                                   {"earlier_pids", nullptr},
                                                   {"waited_for_earlier_runs_ms", 0},
                                                   {"lock", nullptr},
                                                   {"status", 2},
                                                   {"error", "matchrec: locale::locale: no locale \"japanese\""}})));
}

TEST_F(run_log_test, a_log_that_cannot_be_written_changes_nothing_but_says_so) {
  desktop().environment[L"MATCHREC_LOG"] = L"C:\\missing\\matchrec.log";
  EXPECT_EQ(run(L"start"), app::status_done);
  EXPECT_EQ(run(L"stop"), app::status_done);
  EXPECT_EQ(desktop().key_events.size(), 8u);
  EXPECT_TRUE(desktop().files.contains(L"C:\\rec\\20150823_2129___.avi"));
  EXPECT_THAT(desktop().error_lines, ElementsAre(HasSubstr("could not write the log C:\\missing\\matchrec.log"),
                                                 HasSubstr("could not write the log C:\\missing\\matchrec.log")));
  EXPECT_EQ(desktop().lock, fake::run_lock::free);
}

// However the wait for earlier runs ends, the line says whom it waited for and how long; a list
// that could not be read is not a list of none.
TEST_F(run_log_test, the_line_says_whom_the_run_waited_for_and_how_long_on_every_way_out) {
  struct wait_case {
    const char* name;
    std::function<void()> arrange;
    int status;
    boost::json::object logged;
  };
  const auto earlier_run = [] {
    const platform::run_process& under_test = desktop().runs.front();
    desktop().runs.push_back({77, 0, under_test.created - 500});
  };
  const wait_case cases[] = {
      {"an earlier run that ends after 3 s",
       [&] {
         earlier_run();
         fake::after(3000, [] { fake::end_run(77); });
       },
       app::status_done,
       {{"earlier_runs", 1}, {"earlier_pids", boost::json::array{77}}, {"waited_for_earlier_runs_ms", 3000}, {"lock", "acquired"}}},
      {"an earlier run still at work at the bound", earlier_run, app::status_failed,
       {{"earlier_runs", 1}, {"earlier_pids", boost::json::array{77}}, {"waited_for_earlier_runs_ms", 180000}, {"lock", nullptr}}},
      {"a process list that cannot be read", [] { desktop().runs_unreadable = true; }, app::status_done,
       {{"earlier_runs", nullptr}, {"earlier_pids", nullptr}, {"waited_for_earlier_runs_ms", 0}, {"lock", "acquired"}}},
  };
  for (const wait_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fake::fresh_desktop fresh;
    arrange();
    desktop().environment[L"MATCHREC_LOG"] = L"C:\\logs\\matchrec.log";
    c.arrange();
    EXPECT_EQ(run(L"start"), c.status);
    EXPECT_THAT(log(), ElementsAre(fake::has_fields(c.logged)));
  }
}

// Titles and variables may hold line breaks: a launcher that reads one line of standard error
// reads the whole error, and the log holds that same line.
TEST_F(run_log_test, an_error_line_with_line_breaks_in_its_paths_stays_one_line) {
  struct line_case {
    const char* name;
    std::function<void()> arrange;
    std::wstring word;
    std::string line;
    bool logged;
  };
  const line_case cases[] = {
      {"a recording name from a title",
       [] {
         desktop().environment[L"MATCHREC_LOG"] = L"C:\\logs\\matchrec.log";
         const std::wstring path = L"C:\\rec\\gone\r\nmatchrec - forged\t\x1b.avi";
         desktop().windows[0].title = L"Kestrula: gone\r\nmatchrec - forged\t\x1b.avi";
         desktop().files[path] = {fake::file_kind::held};
         // Before the stop's chord the recording is moved away.
         fake::after(19990, [path] { desktop().files.erase(path); });
       },
       L"stop",
       R"(matchrec: the recording C:\rec\gone\r\nmatchrec - forged\t\u001B.avi is no longer in the recordings )"
       R"(folder (moved, renamed or deleted), so no Ctrl+Z was sent and nothing was filed)",
       true},
      {"the log's path", [] { desktop().environment[L"MATCHREC_LOG"] = L"C:\\missing\r\nmatchrec: forged.log"; },
       L"start", R"(matchrec: could not write the log C:\missing\r\nmatchrec: forged.log: no such folder)", false},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fake::fresh_desktop fresh;
    arrange();
    c.arrange();
    run(c.word);
    EXPECT_THAT(desktop().error_lines, ElementsAre(c.line));
    if (c.logged) {
      EXPECT_THAT(log(), ElementsAre(fake::has_fields({{"error", c.line}})));
    }
  }
}

}  // namespace
