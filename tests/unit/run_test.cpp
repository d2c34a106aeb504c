#include "app/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_desktop.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

class run_test : public testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    fake::set_clock(2015, 8, 23, 21, 29, 35);
    desktop().environment[L"ZENDRI_MP4_DESTDIR"] = L"C:\\rec";
    desktop().files[L"C:\\rec"] = {fake::file_kind::directory};
  }
  static fake::desktop& desktop() { return fake::the_desktop(); }
  static int run_with(const std::wstring& word) { return app::run(std::vector<std::wstring>{L"matchrec.exe", word}); }
  static int calls_to(const std::string& prefix) {
    int count = 0;
    for (const std::string& call : desktop().calls) count += call.starts_with(prefix);
    return count;
  }
  // A capture application that is recording C:\rec\capture.avi.
  static void start_recording() {
    fake::run_capture_application(L"C:\\rec", L"capture.avi");
    desktop().on_record_hotkey();
    desktop().calls.clear();
  }
};

TEST_F(run_test, command_lines_other_than_one_known_word_do_nothing) {
  using words = std::vector<std::wstring>;
  const std::optional<words> lines[] = {
      std::nullopt,  // the line could not be split
      words{L"matchrec.exe"},
      words{L"matchrec.exe", L"start", L"stop"},
      words{L"matchrec.exe", L"stop", L"stop"},
      words{L"matchrec.exe", L"Start"},
      words{L"matchrec.exe", L"STOP"},
      words{L"matchrec.exe", L" start"},
      words{L"matchrec.exe", L"stop "},
      words{L"matchrec.exe", L"starts"},
      words{L"matchrec.exe", L"sto"},
      words{L"matchrec.exe", L"star"},
      words{L"matchrec.exe", L""},
  };
  start_recording();
  for (const auto& line : lines) {
    EXPECT_EQ(app::run(line), app::status_nothing_done);
  }
  EXPECT_THAT(desktop().calls, IsEmpty()) << "the capture application must not even be looked at";
}

TEST_F(run_test, start_while_idle_presses_the_hotkey_at_once) {
  fake::run_capture_application(L"C:\\rec", L"capture.avi");
  EXPECT_EQ(run_with(L"start"), app::status_done);
  EXPECT_EQ(calls_to("titles"), 1);
  EXPECT_EQ(calls_to("key"), 4);
  EXPECT_THAT(desktop().calls, testing::Contains("capture application starts"));
  EXPECT_EQ(calls_to("sleep"), 1) << "only the chord's own hold";
}

TEST_F(run_test, start_while_recording_sends_nothing) {
  start_recording();
  EXPECT_EQ(run_with(L"start"), app::status_nothing_done);
  EXPECT_THAT(desktop().key_events, IsEmpty());
  EXPECT_EQ(calls_to("titles"), 1);
}

TEST_F(run_test, stop_while_idle_returns_at_once) {
  fake::run_capture_application(L"C:\\rec", L"capture.avi");
  EXPECT_EQ(run_with(L"stop"), app::status_nothing_done);
  EXPECT_THAT(desktop().key_events, IsEmpty());
  EXPECT_EQ(calls_to("sleep"), 0);
}

TEST_F(run_test, stop_waits_stops_composes_rereads_the_title_and_files) {
  start_recording();
  desktop().environment[L"ZENDRI_STAGE"] = L"stage1";
  desktop().environment[L"ZENDRI_RULE"] = L"rule2";
  desktop().environment[L"ZENDRI_WON"] = L"yes";

  EXPECT_EQ(run_with(L"stop"), app::status_done);

  std::vector<std::string> sequence;
  for (const std::string& call : desktop().calls) {
    if (!call.starts_with("scan code") && !call.starts_with("env") && !call.starts_with("status") &&
        !call.starts_with("open")) {
      sequence.push_back(call);
    }
  }
  EXPECT_THAT(sequence, ElementsAre("titles", "sleep 20000", "key 17 down", "key 90 down",
                                    "capture application stops", "sleep 16", "key 17 up", "key 90 up",
                                    "sleep 10000", "clock", "titles",
                                    "move C:\\rec\\capture.avi -> C:\\rec\\20150823_2130_stage1_rule2_yes.avi"));
  // The clock started at 21:29:35; the name carries the minute after both waits.
  EXPECT_TRUE(desktop().files.contains(L"C:\\rec\\20150823_2130_stage1_rule2_yes.avi"));
  EXPECT_FALSE(desktop().files.contains(L"C:\\rec\\capture.avi"));
}

TEST_F(run_test, stop_moves_the_file_the_title_names_after_the_waits) {
  start_recording();
  desktop().files[L"C:\\rec\\renamed.avi"] = {fake::file_kind::free, "final"};
  desktop().on_record_hotkey = [] {
    desktop().files[L"C:\\rec\\capture.avi"].kind = fake::file_kind::free;
    desktop().windows[0].title = L"Kestrula: renamed.avi";
  };
  EXPECT_EQ(run_with(L"stop"), app::status_done);
  EXPECT_EQ(desktop().files[L"C:\\rec\\20150823_2130___.avi"].content, "final");
  EXPECT_TRUE(desktop().files.contains(L"C:\\rec\\capture.avi"));
}

TEST_F(run_test, stop_fails_when_the_title_no_longer_names_a_recording) {
  start_recording();
  desktop().on_record_hotkey = [] {
    desktop().files[L"C:\\rec\\capture.avi"].kind = fake::file_kind::free;
    desktop().windows[0].title = L"Kestrula";
  };
  EXPECT_THROW(run_with(L"stop"), std::exception);
  EXPECT_TRUE(desktop().files.contains(L"C:\\rec\\capture.avi"));
}

TEST_F(run_test, process_reads_its_own_command_line) {
  fake::run_capture_application(L"C:\\rec", L"capture.avi");
  desktop().words = std::vector<std::wstring>{L"matchrec.exe", L"start"};
  EXPECT_EQ(app::run_process(), app::status_done);
  EXPECT_THAT(desktop().error_lines, IsEmpty());
}

TEST_F(run_test, errors_end_the_process_with_status_2_and_one_line) {
  struct failure {
    const char* name;
    std::function<void()> arrange;
    const char* message;
  };
  const failure failures[] = {
      {"no japanese locale", [] { desktop().japanese.reset(); }, "japanese"},
      {"capture application never releases the file", [] { desktop().on_record_hotkey = [] {}; }, "file in use"},
      {"recordings folder missing", [] { desktop().files.erase(L"C:\\rec"); }, "no such folder"},
      {"clock cannot be converted", [] { desktop().clock_fails = true; }, "local time"},
      {"recording unreadable", [] { desktop().files[L"C:\\rec\\capture.avi"].kind = fake::file_kind::unreadable; },
       "access denied"},
  };
  for (const failure& f : failures) {
    SCOPED_TRACE(f.name);
    SetUp();
    start_recording();
    desktop().words = std::vector<std::wstring>{L"matchrec.exe", L"stop"};
    f.arrange();
    EXPECT_EQ(app::run_process(), app::status_failed);
    ASSERT_EQ(desktop().error_lines.size(), 1u);
    EXPECT_THAT(desktop().error_lines[0], HasSubstr(f.message));
    EXPECT_TRUE(desktop().files.contains(L"C:\\rec\\capture.avi"));
  }
}

TEST_F(run_test, an_unknown_locale_ends_the_run_before_the_command_line_is_read) {
  desktop().japanese.reset();
  desktop().words = std::vector<std::wstring>{L"matchrec.exe", L"bogus"};
  EXPECT_EQ(app::run_process(), app::status_failed);
  EXPECT_THAT(desktop().calls, IsEmpty());
}

}  // namespace
