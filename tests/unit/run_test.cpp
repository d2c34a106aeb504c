// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "app/run.h"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/waits.h"
#include "fake_desktop.h"
#include "log_lines.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

fake::desktop& desktop_of_test() { return fake::the_desktop(); }

class run_test : public testing::Test {
 protected:
  void SetUp() override { arrange(); }
  // The desktop each case starts from.
  static void arrange() {
    fake::set_clock(2015, 8, 23, 21, 29, 35);
    desktop().environment[L"ZENDRI_MP4_DESTDIR"] = L"C:\\rec";
    desktop().files[L"C:\\rec"] = {fake::file_kind::directory};
  }
  static fake::desktop& desktop() { return fake::the_desktop(); }
  static int run_with(const std::wstring& word) {
    app::run_record record;
    return app::run(std::vector<std::wstring>{L"matchrec.exe", word}, record);
  }
  // The lines of the log at C:\rec\matchrec.log.
  static std::vector<boost::json::object> log() { return fake::parse_log(desktop().files[L"C:\\rec\\matchrec.log"].content); }
  // A capture application that is recording C:\rec\capture.avi.
  static void start_recording() {
    fake::run_capture_application(L"C:\\rec", L"capture.avi");
    desktop().on_record_hotkey();
    desktop().calls.clear();
  }

 private:
  fake::fresh_desktop desktop_;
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
    app::run_record record;
    EXPECT_EQ(app::run(line, record), app::status_nothing_done);
  }
  EXPECT_THAT(desktop().calls, IsEmpty()) << "the capture application must not even be looked at";
}

struct showing_case {
  const char* name;
  std::function<void()> arrange;
  int status;
  std::optional<int> shown_ms;  // when the recording showed after the chord went down; nullopt: not in the bound
  const char* error;             // in the one error line, for a start that failed
  const char* after_chord;       // the log's word for the last look after the chord
};

// How soon after its recording shows, or its bound passes, a start answers: "as soon as it shows".
constexpr std::chrono::milliseconds answered_within{100};

// A capture application whose recording, begun on the chord, is written where the title says but
// in another folder than ZENDRI_MP4_DESTDIR names, shown under the name given.
void record_elsewhere(const std::wstring& shown) {
  desktop_of_test().windows = {{L"Kestrula"}};
  desktop_of_test().on_record_hotkey = [shown] {
    desktop_of_test().windows[0].title = L"Kestrula: " + shown;
    desktop_of_test().files[L"D:\\elsewhere\\capture.avi"] = {fake::file_kind::held};
  };
}

// A start answers 0 only once its recording shows; one that cannot show ends with 2 and says why.
// Command entry reads the start from the process's own command line.
TEST_F(run_test, start_keeps_the_lock_until_its_recording_shows_within_a_bound) {
  const showing_case cases[] = {
      {"shows at once", [] { fake::run_capture_application(L"C:\\rec", L"capture.avi"); }, app::status_done, 0, "",
       "recording"},
      // Off the beat of a start that looked less often, which would answer late.
      {"an encoder that takes 3 s to start",
       [] { fake::run_capture_application(L"C:\\rec", L"capture.avi", {.start_after_ms = 3026}); }, app::status_done,
       3026, "", "recording"},
      {"one that takes longer than the bound",
       [] { fake::run_capture_application(L"C:\\rec", L"capture.avi", {.start_after_ms = 10500}); },
       app::status_failed, std::nullopt, "still shows no recording after 10 s", "no recording"},
      {"a capture window that ignores the chord", [] { desktop().windows = {{L"Kestrula"}}; }, app::status_failed,
       std::nullopt, "may run as administrator while matchrec does not, show a dialog, or use another record hotkey",
       "no recording"},
      {"a capture window that closes after the chord",
       [] {
         desktop().windows = {{L"Kestrula"}};
         desktop().on_record_hotkey = [] { fake::after(200, [] { desktop().windows.clear(); }); };
       },
       app::status_failed, std::nullopt,
       "the Kestrula window disappeared (hidden or closed) and showed no recording within 10 s", "window gone"},
      {"a capture application that hides its window as it starts recording",
       [] {
         fake::run_capture_application(L"C:\\rec", L"capture.avi");
         const auto start = desktop().on_record_hotkey;
         desktop().on_record_hotkey = [start] {
           start();
           desktop().windows[0].visible = false;
         };
       },
       app::status_failed, std::nullopt, "disappeared (hidden or closed) and showed no recording within 10 s: a capture "
       "application that hides its window while it records may be recording", "window gone"},
      {"a window that comes back with the recording", [] {
         fake::run_capture_application(L"C:\\rec", L"capture.avi");
         const auto start = desktop().on_record_hotkey;
         desktop().on_record_hotkey = [start] {
           desktop().windows[0].visible = false;
           fake::after(1000, [start] {
             start();
             desktop().windows[0].visible = true;
           });
         };
       },
       app::status_done, 1000, "", "recording"},
      // After a stop filed it, the title still names the recording it moved away: no sign of where
      // the application records, only that it did not take the chord.
      {"a capture window still naming the recording last filed, that ignores the chord",
       [] { desktop().windows = {{L"Kestrula: capture.avi"}}; }, app::status_failed, std::nullopt,
       "still shows no recording after 10 s: it may run as administrator while matchrec does not", "no recording"},
      // Another program's window, with a title it had all along, comes above the capture window.
      {"a window order changed by the chord",
       [] {
         desktop().windows = {{L"Kestrula"}, {L"Kestrula: elsewhere.avi", true, L"Notepad"}};
         desktop().on_record_hotkey = [] { std::swap(desktop().windows[0], desktop().windows[1]); };
       },
       app::status_failed, std::nullopt, "still shows no recording after 10 s", "no recording"},
      {"a recording written outside the recordings folder", [] { record_elsewhere(L"capture.avi"); },
       app::status_failed, std::nullopt,
       "the Kestrula window names the recording \"capture.avi\", but the recordings folder (ZENDRI_MP4_DESTDIR: "
       "C:\\rec) holds no such file: set ZENDRI_MP4_DESTDIR to the folder the capture application records into",
       "not in folder"},
      {"a recording named with a path the rules refuse", [] { record_elsewhere(L"D:\\elsewhere\\capture.avi"); },
       app::status_failed, std::nullopt,
       "the Kestrula window names the recording \"D:\\elsewhere\\capture.avi\", but matchrec uses no name with a "
       "drive, a leading separator, a \"..\" element or a device name, which could lead outside the recordings folder "
       "(ZENDRI_MP4_DESTDIR: C:\\rec)", "name refused"},
  };
  for (const showing_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fake::fresh_desktop fresh;
    arrange();
    c.arrange();
    desktop().environment[L"MATCHREC_LOG"] = L"C:\\rec\\matchrec.log";
    desktop().words = std::vector<std::wstring>{L"matchrec.exe", L"start"};
    EXPECT_EQ(app::run_process(), c.status);
    ASSERT_EQ(desktop().key_events.size(), 4u) << "one chord, whatever the application did with it";
    // A start that saw its recording answers as soon as it showed; one that did not, once the
    // watch from the chord's release is over.
    const fake::time_point shown_or_bound =
        c.shown_ms ? desktop().key_event_times.front() + std::chrono::milliseconds{*c.shown_ms}
                   : desktop().key_event_times.back() + std::chrono::milliseconds{app::recording_shows_bound_ms};
    EXPECT_GE(desktop().now, shown_or_bound);
    EXPECT_LT(desktop().now, shown_or_bound + answered_within);
    EXPECT_EQ(desktop().lock, fake::run_lock::free);
    EXPECT_EQ(desktop().lock_let_go_at, desktop().now) << "the lock is let go only as the start answers";
    if (c.status == app::status_done) {
      EXPECT_THAT(desktop().error_lines, IsEmpty());
    } else {
      ASSERT_EQ(desktop().error_lines.size(), 1u);
      EXPECT_THAT(desktop().error_lines[0], testing::StartsWith("matchrec: Ctrl+Z was sent"));
      EXPECT_THAT(desktop().error_lines[0], HasSubstr(c.error));
    }
    const std::vector<boost::json::object> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], fake::has_fields({{"capture_window", true},
                                            {"chord", true},
                                            {"after_chord", c.after_chord},
                                            {"status", c.status}}));
    // As the start saw it: from the chord until the look that found the recording.
    const boost::json::value& showed_after = lines[0].at("recording_showed_after_ms");
    if (c.shown_ms) {
      EXPECT_GE(showed_after.as_int64(), *c.shown_ms);
      EXPECT_LT(showed_after.as_int64(), *c.shown_ms + answered_within.count());
    } else {
      EXPECT_EQ(showed_after, nullptr);
    }
  }
}

struct no_window_case {
  const char* name;
  std::vector<fake::window> windows;
  int folder_windows;
  const char* folder_note;
};

// With no capture window to confirm it, a chord would reach whatever program has the keyboard.
TEST_F(run_test, start_without_a_visible_capture_window_sends_nothing_and_says_what_to_do) {
  const fake::window folder{L"Kestrula", true, L"CabinetWClass", true};
  const no_window_case desktops[] = {
      {"no window at all", {}, 0, ""},
      {"other programs only", {{L"Editor - notes.txt"}, {L"kestrula"}, {L" Kestrula"}}, 0, ""},
      {"a hidden capture window", {{L"Kestrula: capture.avi", false}}, 0, ""},
      {"the shell's folder windows named Kestrula", {folder, {L"Kestrula - notes", true, L"ExploreWClass", true}}, 2,
       " but a folder window, which is not the capture application's"},
  };
  for (const auto& [name, windows, folder_windows, folder_note] : desktops) {
    SCOPED_TRACE(name);
    const fake::fresh_desktop fresh;
    arrange();
    desktop().windows = windows;
    desktop().on_record_hotkey = [] { ADD_FAILURE() << "the hotkey fired"; };
    desktop().environment[L"MATCHREC_LOG"] = L"C:\\rec\\matchrec.log";
    desktop().words = std::vector<std::wstring>{L"matchrec.exe", L"start"};
    const fake::time_point began = desktop().now;
    EXPECT_EQ(app::run_process(), app::status_failed);
    EXPECT_THAT(desktop().key_events, IsEmpty());
    EXPECT_EQ(desktop().now, began) << "answered at once";
    ASSERT_EQ(desktop().error_lines.size(), 1u);
    EXPECT_EQ(desktop().error_lines[0],
              "matchrec: no visible Kestrula window" + std::string(folder_note) +
                  ", so no Ctrl+Z was sent: open the capture application, or restore its window if it is hidden, "
                  "then start again");
    EXPECT_THAT(log(), ElementsAre(fake::has_fields({{"capture_window", false},
                                                    {"title", ""},
                                                    {"folder_windows", folder_windows},
                                                    {"chord", false},
                                                    {"recording_showed_after_ms", nullptr},
                                                    {"status", 2}})));
    EXPECT_EQ(desktop().lock, fake::run_lock::free);
  }
}

struct look_again_case {
  const char* name;
  std::function<void(const std::wstring& path)> meanwhile;  // while the probe asks after a file
  int status;
  int key_events;
  const char* error;
  int looked_again;
};

// Looking at the capture window takes file-system calls; the chord goes out only to the window
// still showing the title judged, never to a program that has the keyboard once it has gone.
TEST_F(run_test, start_looks_again_just_before_the_chord_and_judges_a_changed_window_afresh) {
  const look_again_case cases[] = {
      {"unchanged", [](const std::wstring&) {}, app::status_done, 4, "", 0},
      {"closed with its application",
       [](const std::wstring&) {
         desktop().windows.clear();
         desktop().on_record_hotkey = nullptr;
       },
       app::status_failed, 0,
       "matchrec: no visible Kestrula window, so no Ctrl+Z was sent", 1},
      {"hidden", [](const std::wstring&) { desktop().windows[0].visible = false; }, app::status_failed, 0,
       "matchrec: no visible Kestrula window, so no Ctrl+Z was sent", 1},
      {"replaced by a window of the same title",
       [](const std::wstring&) {
         desktop().on_status = nullptr;
         desktop().windows = {{desktop().windows[0].title}};
       },
       app::status_done, 4, "", 1},
      {"recording started by hand",
       [](const std::wstring&) {
         desktop().on_status = nullptr;
         desktop().files[L"C:\\rec\\by-hand.avi"] = {fake::file_kind::held};
         desktop().windows[0].title = L"Kestrula: by-hand.avi";
       },
       app::status_nothing_done, 0, "", 1},
      {"changing at every look",
       [](const std::wstring& path) {
         desktop().windows[0].title = path == L"C:\\rec\\a.avi" ? L"Kestrula: b.avi" : L"Kestrula: a.avi";
       },
       app::status_failed, 0,
       "matchrec: the Kestrula window changed each of the 3 times matchrec looked at it before Ctrl+Z, so no Ctrl+Z "
       "was sent: start again", 3},
  };
  for (const look_again_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fake::fresh_desktop fresh;
    arrange();
    // Idle, its title still naming the recording it finished, which is there in the folder.
    fake::run_capture_application(L"C:\\rec", L"a.avi");
    desktop().windows[0].title = L"Kestrula: a.avi";
    desktop().files[L"C:\\rec\\a.avi"] = {fake::file_kind::free};
    desktop().files[L"C:\\rec\\b.avi"] = {fake::file_kind::free};
    desktop().on_status = c.meanwhile;
    desktop().environment[L"MATCHREC_LOG"] = L"C:\\rec\\matchrec.log";
    desktop().words = std::vector<std::wstring>{L"matchrec.exe", L"start"};
    EXPECT_EQ(app::run_process(), c.status);
    EXPECT_EQ(desktop().key_events.size(), static_cast<std::size_t>(c.key_events));
    if (c.status == app::status_failed) {
      ASSERT_EQ(desktop().error_lines.size(), 1u);
      EXPECT_THAT(desktop().error_lines[0], testing::StartsWith(c.error));
    } else {
      EXPECT_THAT(desktop().error_lines, IsEmpty());
    }
    EXPECT_THAT(log(), ElementsAre(fake::has_fields({{"looked_again", c.looked_again}})));
  }
}

// What became of the recording a stop decided on by the time of its look just before the chord:
// still written (let go 3 s later unless the chord stops it first, as an application finishing
// it), let go, gone from the folder, or a file that cannot be asked.
enum class file_after { written, let_go, gone, cannot_ask };
// And of the window that showed it: it still shows it, shows another recording (a new one, written
// to other.avi), is hidden, or is closed.
enum class window_after { shows_it, shows_other, hidden, closed };

struct stop_look_case {
  file_after file;
  window_after window;
  int status;
  const char* before_chord;
  const char* error;  // the start of the one error line, for a failed stop
};

void arrange_file(file_after file) {
  auto& files = desktop_of_test().files;
  switch (file) {
    case file_after::written:
      fake::after(3000, [] { desktop_of_test().files[L"C:\\rec\\capture.avi"].kind = fake::file_kind::free; });
      break;
    case file_after::let_go: files[L"C:\\rec\\capture.avi"].kind = fake::file_kind::free; break;
    case file_after::gone: files.erase(L"C:\\rec\\capture.avi"); break;
    case file_after::cannot_ask: files[L"C:\\rec\\capture.avi"].kind = fake::file_kind::shut_out; break;
  }
}

void arrange_window(window_after window) {
  auto& windows = desktop_of_test().windows;
  switch (window) {
    case window_after::shows_it: break;
    case window_after::shows_other:
      desktop_of_test().files[L"C:\\rec\\other.avi"] = {fake::file_kind::held, "frames of other.avi"};
      windows[0].title = L"Kestrula: other.avi";
      break;
    case window_after::hidden: windows[0].visible = false; break;
    case window_after::closed: windows.clear(); break;
  }
}

// Just before its chord a stop looks again at the recording it decided on and at its window, and
// at nothing else; what it does is one cell of this table. Only a window still showing the
// recording being written gets the chord; a recording let go is filed whatever its window shows;
// one still written while its window shows something else or closed is being finished, and is
// filed once let go. Nothing but the decided recording is ever filed under the match's name.
TEST_F(run_test, stop_acts_on_what_became_of_its_recording_and_of_its_window) {
  const char* hidden = "matchrec: the Kestrula window was hidden before Ctrl+Z, so none was sent, and the recording "
                       "C:\\rec\\capture.avi is still running: show the window and stop again";
  const char* gone = "matchrec: the recording C:\\rec\\capture.avi is no longer in the recordings folder (moved, "
                     "renamed or deleted), so no Ctrl+Z was sent and nothing was filed";
  const char* asked = "matchrec: asking whether a program writes the recording: access denied: C:\\rec\\capture.avi, "
                      "so no Ctrl+Z was sent and nothing was filed";
  using f = file_after;
  using w = window_after;
  const int done = app::status_done, failed = app::status_failed;
  const stop_look_case cases[] = {
      {f::written, w::shows_it, done, "recording", ""},
      {f::written, w::shows_other, done, "stopped by hand", ""},
      {f::written, w::hidden, failed, "window gone", hidden},
      {f::written, w::closed, done, "closing", ""},
      {f::let_go, w::shows_it, done, "stopped by hand", ""},
      {f::let_go, w::shows_other, done, "stopped by hand", ""},
      {f::let_go, w::hidden, done, "window gone", ""},
      {f::let_go, w::closed, done, "window gone", ""},
      {f::gone, w::shows_it, failed, "gone", gone},
      {f::gone, w::shows_other, failed, "gone", gone},
      {f::gone, w::hidden, failed, "gone", gone},
      {f::gone, w::closed, failed, "gone", gone},
      {f::cannot_ask, w::shows_it, failed, "cannot be asked", asked},
      {f::cannot_ask, w::shows_other, failed, "cannot be asked", asked},
      {f::cannot_ask, w::hidden, failed, "cannot be asked", asked},
      {f::cannot_ask, w::closed, failed, "cannot be asked", asked},
  };
  for (const stop_look_case& c : cases) {
    SCOPED_TRACE("file " + std::to_string(static_cast<int>(c.file)) + ", window " +
                 std::to_string(static_cast<int>(c.window)));
    const fake::fresh_desktop fresh;
    arrange();
    start_recording();
    const fake::time_point began = desktop().now;
    fake::after(app::wait_before_stopping_ms - 1, [&c] {
      arrange_file(c.file);
      arrange_window(c.window);
    });
    desktop().environment[L"MATCHREC_LOG"] = L"C:\\rec\\matchrec.log";
    desktop().words = std::vector<std::wstring>{L"matchrec.exe", L"stop"};
    const bool chord = c.file == f::written && c.window == w::shows_it;
    const bool finishing = c.file == f::written && c.status == done && !chord;

    EXPECT_EQ(app::run_process(), c.status);

    EXPECT_EQ(desktop().key_events.size(), chord ? 4u : 0u);
    const fake::time_point looked = began + std::chrono::milliseconds{app::wait_before_stopping_ms};
    EXPECT_LT(desktop().now, looked + std::chrono::seconds{finishing ? 4 : 1})
        << "filed as soon as it was let go, or answered at once";
    const auto filed = desktop().files.find(L"C:\\rec\\20150823_2129___.avi");
    if (c.status == done) {
      EXPECT_THAT(desktop().error_lines, IsEmpty());
      ASSERT_NE(filed, desktop().files.end());
      EXPECT_EQ(filed->second.content, "frames of capture.avi");
      EXPECT_FALSE(desktop().files.contains(L"C:\\rec\\capture.avi"));
    } else {
      EXPECT_THAT(desktop().error_lines, ElementsAre(c.error));
      EXPECT_EQ(filed, desktop().files.end());
      if (c.file != f::gone) {
        EXPECT_EQ(desktop().files[L"C:\\rec\\capture.avi"].content, "frames of capture.avi") << "nothing moved";
      }
    }
    if (c.window == w::shows_other) {
      EXPECT_EQ(desktop().files[L"C:\\rec\\other.avi"].content, "frames of other.avi") << "not the match's";
    }
    EXPECT_THAT(log(), ElementsAre(fake::has_fields({{"before_chord", c.before_chord},
                                                    {"looked_again", 0},
                                                    {"chord", chord},
                                                    {"status", c.status}})));
  }
}

// A title that changes between the look's two reads of it, at every look: no chord, the run says so.
TEST_F(run_test, stop_sends_nothing_to_a_window_that_changes_at_every_look) {
  start_recording();
  desktop().files[L"C:\\rec\\other.avi"] = {fake::file_kind::held};
  fake::after(app::wait_before_stopping_ms - 1, [] {
    desktop().on_status = [](const std::wstring&) {
      auto& title = desktop().windows[0].title;
      title = title == L"Kestrula: capture.avi" ? L"Kestrula: other.avi" : L"Kestrula: capture.avi";
    };
  });
  desktop().environment[L"MATCHREC_LOG"] = L"C:\\rec\\matchrec.log";
  desktop().words = std::vector<std::wstring>{L"matchrec.exe", L"stop"};

  EXPECT_EQ(app::run_process(), app::status_failed);

  EXPECT_THAT(desktop().key_events, IsEmpty());
  EXPECT_THAT(desktop().error_lines,
              ElementsAre("matchrec: the Kestrula window changed each of the 3 times matchrec looked at it before "
                          "Ctrl+Z, so no Ctrl+Z was sent: the recording runs on: stop again"));
  EXPECT_THAT(log(), ElementsAre(fake::has_fields({{"before_chord", "changing"}, {"looked_again", 3}})));
}

// A new file under the recording's name, as an application that starts a new recording into the
// same name makes, is another file: the match's is gone, and the new one is not filed.
TEST_F(run_test, a_new_file_under_the_recording_s_name_is_not_the_match_s) {
  start_recording();
  fake::after(app::wait_before_stopping_ms - 1, [] {
    desktop().files.erase(L"C:\\rec\\capture.avi");
    desktop().files[L"C:\\rec\\capture.avi"] = {fake::file_kind::held, "a new recording"};
  });
  app::run_record record;

  EXPECT_THROW(app::run(std::vector<std::wstring>{L"matchrec.exe", L"stop"}, record), std::runtime_error);

  EXPECT_THAT(desktop().key_events, IsEmpty());
  EXPECT_EQ(record.before_chord, "gone");
  EXPECT_EQ(desktop().files[L"C:\\rec\\capture.avi"].content, "a new recording");
}

// Another program's window titled "Kestrula" stands above the capture application's, or below it;
// one may show a finished recording of the folder, as a player does.
TEST_F(run_test, another_program_s_kestrula_window_never_hides_the_recording_nor_is_filed) {
  for (const std::wstring other_title : {L"Kestrula", L"Kestrula: earlier.avi"}) {
    for (const bool above : {true, false}) {
      SCOPED_TRACE(fake::narrow(other_title) + (above ? " above" : " below"));
      const fake::fresh_desktop fresh;
      arrange();
      start_recording();
      desktop().files[L"C:\\rec\\earlier.avi"] = {fake::file_kind::free, "an earlier match"};
      const fake::window other{other_title, true, L"Notepad"};
      desktop().windows.insert(above ? desktop().windows.begin() : desktop().windows.end(), other);
      EXPECT_EQ(run_with(L"start"), app::status_nothing_done);
      EXPECT_THAT(desktop().key_events, IsEmpty());
      app::run_record stop;
      EXPECT_EQ(app::run(std::vector<std::wstring>{L"matchrec.exe", L"stop"}, stop), app::status_done);
      EXPECT_EQ(desktop().key_events.size(), 4u);
      ASSERT_TRUE(stop.filed);
      EXPECT_EQ(desktop().files[*stop.filed].content, "frames of capture.avi");
      EXPECT_FALSE(desktop().files.contains(L"C:\\rec\\capture.avi"));
      EXPECT_EQ(desktop().files[L"C:\\rec\\earlier.avi"].content, "an earlier match");
    }
  }
}

// The recording stopped by hand in the tail while a player shows an earlier match above or below
// the capture window, which keeps naming the recording or goes back to a plain "Kestrula": the
// match's recording is filed, and the earlier match keeps its name.
TEST_F(run_test, a_recording_stopped_by_hand_beside_a_preview_of_an_earlier_match_is_the_one_filed) {
  for (const bool above : {true, false}) {
    for (const std::wstring title_after_stop : {L"Kestrula: capture.avi", L"Kestrula"}) {
      SCOPED_TRACE(std::string(above ? "above, " : "below, ") + fake::narrow(title_after_stop));
      const fake::fresh_desktop fresh;
      arrange();
      start_recording();
      desktop().files[L"C:\\rec\\earlier.avi"] = {fake::file_kind::free, "an earlier match"};
      const fake::window preview{L"Kestrula: earlier.avi", true, L"player"};
      auto& windows = desktop().windows;
      windows.insert(above ? windows.begin() : windows.end(), preview);
      const std::size_t capture = above ? 1 : 0;
      fake::after(8000, [capture, title_after_stop] {
        desktop().on_record_hotkey();
        desktop().windows[capture].title = title_after_stop;
      });
      app::run_record stop;

      EXPECT_EQ(app::run(std::vector<std::wstring>{L"matchrec.exe", L"stop"}, stop), app::status_done);

      EXPECT_THAT(desktop().key_events, IsEmpty()) << "a chord now would start a new recording";
      EXPECT_EQ(stop.filed_from, L"C:\\rec\\capture.avi");
      EXPECT_EQ(desktop().files[*stop.filed].content, "frames of capture.avi");
      EXPECT_EQ(desktop().files[L"C:\\rec\\earlier.avi"].content, "an earlier match");
    }
  }
}

// Closed as soon as it stopped: no window names the recording any more, and the one the chord
// stopped is filed.
TEST_F(run_test, a_capture_application_closed_right_after_the_stop_s_chord_has_its_recording_filed) {
  start_recording();
  const auto stop = desktop().on_record_hotkey;
  desktop().on_record_hotkey = [stop] {
    stop();
    desktop().windows.clear();
  };
  app::run_record record;

  EXPECT_EQ(app::run(std::vector<std::wstring>{L"matchrec.exe", L"stop"}, record), app::status_done);

  EXPECT_EQ(desktop().chords.size(), 1u);
  EXPECT_EQ(record.filed_from, L"C:\\rec\\capture.avi");
  EXPECT_EQ(desktop().files[L"C:\\rec\\20150823_2129___.avi"].content, "frames of capture.avi");
}

TEST_F(run_test, start_while_recording_sends_nothing_and_answers_at_once) {
  start_recording();
  const fake::time_point began = desktop().now;
  EXPECT_EQ(run_with(L"start"), app::status_nothing_done);
  EXPECT_THAT(desktop().key_events, IsEmpty());
  EXPECT_EQ(desktop().now, began);
  EXPECT_EQ(desktop().files[L"C:\\rec\\capture.avi"].kind, fake::file_kind::held);
}

TEST_F(run_test, stop_while_idle_returns_at_once) {
  fake::run_capture_application(L"C:\\rec", L"capture.avi");
  const fake::time_point began = desktop().now;
  EXPECT_EQ(run_with(L"stop"), app::status_nothing_done);
  EXPECT_THAT(desktop().key_events, IsEmpty());
  EXPECT_EQ(desktop().now, began);
}

// The tail keeps the end of the match; the keyboard layout, slow to load on first use, is loaded
// within it and cannot put the chord off. The recording, let go at once, is filed under the facts.
TEST_F(run_test, stop_records_its_tail_then_stops_and_files_under_the_facts) {
  start_recording();
  desktop().environment[L"ZENDRI_STAGE"] = L"stage1";
  desktop().environment[L"ZENDRI_RULE"] = L"rule2";
  desktop().environment[L"ZENDRI_WON"] = L"yes";
  desktop().layout_load_ms = 300;
  const fake::time_point began = desktop().now;

  EXPECT_EQ(run_with(L"stop"), app::status_done);

  EXPECT_THAT(desktop().chords, ElementsAre(began + std::chrono::milliseconds{app::wait_before_stopping_ms}));
  EXPECT_EQ(desktop().key_events.size(), 4u);
  EXPECT_LE(desktop().now, desktop().chords.at(0) + std::chrono::seconds{1}) << "filed as soon as it was let go";
  // The clock started at 21:29:35: the name carries the minute of filing, some 20 s later.
  EXPECT_EQ(desktop().files[L"C:\\rec\\20150823_2129_stage1_rule2_yes.avi"].content, "frames of capture.avi");
  EXPECT_FALSE(desktop().files.contains(L"C:\\rec\\capture.avi"));
}

// After the chord the window's title is read again: the application may have renamed the recording
// as it stopped. Only the recording itself under its new name is filed from there; a title naming
// another file, or none, leaves the decided recording to be filed.
TEST_F(run_test, after_the_chord_the_recording_is_filed_under_the_name_the_window_gives_it_now) {
  struct renamed_case {
    const char* name;
    std::function<void()> on_chord;  // besides letting go of the recording
    const wchar_t* filed_from;
  };
  const renamed_case cases[] = {
      {"renamed as it stopped",
       [] {
         auto& files = desktop().files;
         files[L"C:\\rec\\renamed.avi"] = files[L"C:\\rec\\capture.avi"];
         files.erase(L"C:\\rec\\capture.avi");
         desktop().windows[0].title = L"Kestrula: renamed.avi";
       },
       L"C:\\rec\\renamed.avi"},
      {"naming another file of the folder", [] { desktop().windows[0].title = L"Kestrula: earlier.avi"; },
       L"C:\\rec\\capture.avi"},
      {"naming a file that is not there", [] { desktop().windows[0].title = L"Kestrula: missing.avi"; },
       L"C:\\rec\\capture.avi"},
      {"naming none", [] { desktop().windows[0].title = L"Kestrula"; }, L"C:\\rec\\capture.avi"},
  };
  for (const renamed_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fake::fresh_desktop fresh;
    arrange();
    start_recording();
    desktop().files[L"C:\\rec\\earlier.avi"] = {fake::file_kind::free, "an earlier match"};
    desktop().on_record_hotkey = [&c] {
      desktop().files[L"C:\\rec\\capture.avi"].kind = fake::file_kind::free;
      c.on_chord();
    };
    app::run_record record;

    EXPECT_EQ(app::run(std::vector<std::wstring>{L"matchrec.exe", L"stop"}, record), app::status_done);

    EXPECT_EQ(record.filed_from, c.filed_from);
    EXPECT_EQ(desktop().files[L"C:\\rec\\20150823_2129___.avi"].content, "frames of capture.avi");
    EXPECT_EQ(desktop().files[L"C:\\rec\\earlier.avi"].content, "an earlier match");
  }
}

TEST_F(run_test, errors_end_the_process_with_status_2_and_one_line) {
  struct failure {
    const char* name;
    std::function<void()> arrange;
    const char* message;
  };
  const failure failures[] = {
      {"no japanese locale", [] { desktop().japanese.reset(); }, "japanese"},
      {"capture application does not take the stop's chord", [] { desktop().on_record_hotkey = [] {}; },
       "capture.avi is still held open 60 s after the stop's Ctrl+Z: the capture application may not have taken "
       "the chord and still be recording (it may run as administrator"},
      {"stopped by hand, then held by another program",
       [] {
         fake::after(10000, [] { desktop().on_record_hotkey(); });
         fake::after(20100, [] { desktop().files[L"C:\\rec\\capture.avi"].kind = fake::file_kind::held; });
       },
       "capture.avi is still held open 60 s after the stop found it no longer recording (stopped by hand, or its "
       "application closing): the capture application may still be finishing it, or another program holds it"},
      {"recordings folder missing", [] { desktop().files.erase(L"C:\\rec"); }, "no such folder"},
      {"clock cannot be converted", [] { desktop().clock_fails = true; }, "local time"},
      {"recording unreadable", [] { desktop().files[L"C:\\rec\\capture.avi"].kind = fake::file_kind::unreadable; },
       "access denied"},
  };
  for (const failure& f : failures) {
    SCOPED_TRACE(f.name);
    const fake::fresh_desktop fresh;
    arrange();
    start_recording();
    desktop().words = std::vector<std::wstring>{L"matchrec.exe", L"stop"};
    f.arrange();
    EXPECT_EQ(app::run_process(), app::status_failed);
    ASSERT_EQ(desktop().error_lines.size(), 1u);
    EXPECT_THAT(desktop().error_lines[0], HasSubstr(f.message));
    EXPECT_TRUE(desktop().files.contains(L"C:\\rec\\capture.avi"));
    EXPECT_EQ(desktop().lock, fake::run_lock::free) << "let go after an error too";
  }
}

TEST_F(run_test, a_run_waits_for_the_run_before_it_and_decides_on_what_that_left) {
  start_recording();
  // Another run holds the lock and stops the recording 30 s later, then lets go.
  desktop().lock = fake::run_lock::held_by_other;
  fake::after(30000, [] {
    desktop().on_record_hotkey();
    desktop().lock = fake::run_lock::free;
  });
  const fake::time_point began = desktop().now;

  // Had it judged before its turn, it would have found a recording and sent nothing.
  EXPECT_EQ(run_with(L"start"), app::status_done);

  ASSERT_EQ(desktop().key_events.size(), 4u);
  EXPECT_EQ(desktop().key_event_times.front(), began + std::chrono::milliseconds{30000}) << "the chord once it let go";
  EXPECT_EQ(desktop().files[L"C:\\rec\\capture.avi"].kind, fake::file_kind::held) << "recording again";
}

TEST_F(run_test, a_lock_left_by_a_run_that_was_killed_is_taken_over) {
  start_recording();
  desktop().lock = fake::run_lock::abandoned;
  EXPECT_EQ(run_with(L"start"), app::status_nothing_done);
  EXPECT_EQ(desktop().lock, fake::run_lock::held_by_run);
}

// Other live runs of the program, launched this many 100 ns ticks before (negative) or after the
// run under test.
void add_run(unsigned long id, long long launched_after_run_under_test) {
  const platform::run_process& under_test = fake::the_desktop().runs.front();
  fake::the_desktop().runs.push_back({id, 0, under_test.created + launched_after_run_under_test});
}

struct bound_case {
  const char* name;
  std::function<void()> arrange;
  const char* message;
};

TEST_F(run_test, a_turn_not_come_within_one_bound_ends_the_run_without_looking) {
  const bound_case cases[] = {
      {"the lock held throughout", [] { desktop().lock = fake::run_lock::held_by_other; },
       "still held the run lock after 180 s"},
      {"an earlier run that hangs",
       [] {
         add_run(77, -500);
         desktop().lock = fake::run_lock::held_by_other;
       },
       "earlier matchrec run (process 77) is still at work after 180 s"},
      {"an earlier run for 170 s, then the lock: one bound for both",
       [] {
         add_run(77, -500);
         fake::after(170000, [] { fake::end_run(77); });
         desktop().lock = fake::run_lock::held_by_other;
       },
       "still held the run lock after 180 s"},
  };
  for (const bound_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fake::fresh_desktop fresh;
    arrange();
    start_recording();
    c.arrange();
    desktop().environment[L"MATCHREC_LOG"] = L"C:\\rec\\matchrec.log";
    desktop().words = std::vector<std::wstring>{L"matchrec.exe", L"stop"};
    const fake::time_point began = desktop().now;

    EXPECT_EQ(app::run_process(), app::status_failed);

    EXPECT_EQ(desktop().now - began, std::chrono::milliseconds{app::turn_bound_ms});
    EXPECT_THAT(desktop().error_lines, ElementsAre(HasSubstr(c.message)));
    EXPECT_THAT(log(), ElementsAre(fake::has_fields({{"capture_window", nullptr}, {"chord", false}, {"status", 2}})))
        << "the capture window not even looked at";
    EXPECT_THAT(desktop().key_events, IsEmpty());
    EXPECT_EQ(desktop().lock, fake::run_lock::held_by_other);
  }
}

TEST(waits_for, creation_times_decide_then_numbers_both_were_read_or_where_nothing_is_numbered_ids) {
  struct row {
    const char* name;
    bool numbered;
    platform::run_process me, other;  // {id, sequence as me read it, created}
    bool waits;
  };
  const row rows[] = {
      {"created earlier", true, {1, 9, 2000}, {9, 5, 1000}, true},
      {"created later, whatever its number", true, {9, 5, 1000}, {1, 2, 2000}, false},
      {"created earlier, its number unread", true, {1, 9, 2000}, {9, 0, 1000}, true},
      {"one tick: the lower number", true, {1, 6, 1000}, {9, 5, 1000}, true},
      {"one tick: the higher number", true, {9, 5, 1000}, {1, 6, 1000}, false},
      {"one tick, its number unread: not waited for, whatever its id", true, {9, 6, 1000}, {1, 0, 1000}, false},
      {"one tick, my own number unread: none waited for", true, {9, 0, 1000}, {1, 5, 1000}, false},
      {"one tick, nothing numbered: the lower id", false, {9, 0, 1000}, {1, 0, 1000}, true},
      {"one tick, nothing numbered: the higher id", false, {1, 0, 1000}, {9, 0, 1000}, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(app::waits_for(r.me, r.other, r.numbered), r.waits) << r.name;
    EXPECT_FALSE(app::waits_for(r.me, r.me, r.numbered)) << r.name << ": no run waits for itself";
  }
}

TEST_F(run_test, a_run_first_waits_for_every_run_launched_before_it_oldest_first) {
  start_recording();
  add_run(78, -100);
  add_run(79, +100);  // launched after: its turn comes later
  add_run(77, -500);
  // The oldest, a stop, stops the recording and ends 30 s from now; the other ends at once. Each
  // has heard, by the time it ends, that the next match has begun.
  std::set<unsigned long> told;
  const auto end_told = [&told](unsigned long id) {
    if (desktop().rematch[id].told) told.insert(id);
    fake::end_run(id);
  };
  fake::after(30000, [end_told] {
    desktop().on_record_hotkey();
    end_told(77);
  });
  fake::after(10, [end_told] { end_told(78); });
  const fake::time_point began = desktop().now;
  app::run_record record;

  EXPECT_EQ(app::run(std::vector<std::wstring>{L"matchrec.exe", L"start"}, record), app::status_done);

  EXPECT_EQ(record.earlier.ids, (std::vector<unsigned long>{77, 78}));
  EXPECT_EQ(record.earlier.waited_ms, 30000u) << "not held up by the later run 79";
  EXPECT_THAT(told, ElementsAre(77, 78));
  EXPECT_FALSE(desktop().rematch[79].told);
  ASSERT_EQ(desktop().key_events.size(), 4u) << "decided on the state the stop left";
  EXPECT_EQ(desktop().key_event_times.front(), began + std::chrono::milliseconds{30000});
}

TEST_F(run_test, runs_created_at_the_same_time_without_sequence_numbers_take_turns_by_id) {
  start_recording();
  add_run(4000, 0);
  add_run(5000, 0);
  fake::after(10, [] { fake::end_run(4000); });
  app::run_record record;
  EXPECT_EQ(app::run(std::vector<std::wstring>{L"matchrec.exe", L"start"}, record), app::status_nothing_done);
  EXPECT_EQ(record.earlier.ids, std::vector<unsigned long>{4000});
  EXPECT_EQ(record.earlier.waited_ms, 10u) << "not held up by 5000, which never ends";
}

TEST_F(run_test, an_earlier_run_killed_holding_the_lock_holds_up_the_next_only_until_it_dies) {
  start_recording();
  add_run(77, -500);
  desktop().lock = fake::run_lock::held_by_run;
  desktop().lock_holder = 77;
  fake::after(3000, [] { fake::end_run(77); });
  app::run_record record;

  EXPECT_EQ(app::run(std::vector<std::wstring>{L"matchrec.exe", L"start"}, record), app::status_nothing_done);

  EXPECT_EQ(record.earlier.waited_ms, 3000u);
  EXPECT_EQ(record.lock, platform::lock_result::taken_over);
  EXPECT_EQ(record.waited_for_other_run_ms, 0u);
}

struct tail_case {
  const char* name;
  std::function<void()> arrange;  // on a recording capture application, before the stop
  unsigned tail_ms;
  bool ended_by_rematch;
};

// The tail keeps the end of a match for as long as nothing follows; a start launched after the
// stop, waiting for it, means the next match has begun.
TEST_F(run_test, a_stop_records_on_for_its_tail_unless_a_start_after_it_says_the_next_match_began) {
  const tail_case cases[] = {
      {"nothing follows", [] {}, 20000, false},
      {"a start 4 s into the tail", [] { fake::after(4000, [] { fake::tell_rematch(fake::run_under_test, 77); }); },
       4000, true},
      {"a start 19.9 s into the tail",
       [] { fake::after(19900, [] { fake::tell_rematch(fake::run_under_test, 77); }); }, 19900, true},
      {"a start launched before the stop looked", [] { fake::tell_rematch(fake::run_under_test, 77); }, 0, true},
      {"a start that told, then was killed, before the stop looked",
       [] {
         fake::tell_rematch(fake::run_under_test, 77);
         fake::end_run(77);
       },
       20000, false},
      {"a start killed 1 s after it told the stop in its tail",
       [] {
         fake::after(4000, [] { fake::tell_rematch(fake::run_under_test, 77); });
         fake::after(5000, [] { fake::end_run(77); });
       },
       4000, true},
      {"a start that told another run", [] { fake::tell_rematch(4243, 77); }, 20000, false},
  };
  for (const tail_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fake::fresh_desktop fresh;
    arrange();
    start_recording();
    c.arrange();
    const fake::time_point began = desktop().now;
    app::run_record record;

    EXPECT_EQ(app::run(std::vector<std::wstring>{L"matchrec.exe", L"stop"}, record), app::status_done);

    EXPECT_THAT(desktop().chords, ElementsAre(began + std::chrono::milliseconds{c.tail_ms}));
    EXPECT_EQ(record.tail_ms, c.tail_ms);
    EXPECT_EQ(record.tail_ended_by_rematch, c.ended_by_rematch);
    EXPECT_EQ(record.released_after_ms, 0u);
    EXPECT_EQ(desktop().files[*record.filed].content, "frames of capture.avi");
  }
}

struct release_case {
  const char* name;
  std::function<void(const std::wstring& recording)> after_chord;  // what the capture application does with it
  unsigned filed_from_ms, filed_by_ms;             // after the chord, on the simulated clock
  std::optional<std::uint64_t> released_after_ms;  // as the stop saw it; nullopt: not within the watch
};

// A stop files as soon as the capture application lets go of the recording and has not taken it
// again; the name carries the minute in which filing began.
TEST_F(run_test, a_stop_files_once_the_recording_is_let_go_for_good) {
  const auto set = [](const std::wstring& path, fake::file_kind kind) { desktop().files[path].kind = kind; };
  const release_case cases[] = {
      {"let go at once", [&](const std::wstring& path) { set(path, fake::file_kind::free); }, 0, 1000, 0},
      // Nothing writes a file marked read-only: it is let go whatever a writable open would say.
      {"let go and marked read-only", [&](const std::wstring& path) { set(path, fake::file_kind::read_only); }, 0,
       1000, 0},
      {"let go after 3 s",
       [&](const std::wstring& path) { fake::after(3000, [=] { set(path, fake::file_kind::free); }); }, 3000, 4000,
       3000},
      {"let go, then taken again at once for 2 s",
       [&](const std::wstring& path) {
         set(path, fake::file_kind::free);
         fake::after(20, [=] { set(path, fake::file_kind::held); });
         fake::after(2000, [=] { set(path, fake::file_kind::free); });
       },
       2000, 3000, 2000},
      {"let go only after 50 s: retried past the watch",
       [&](const std::wstring& path) { fake::after(50000, [=] { set(path, fake::file_kind::free); }); }, 50000,
       50250, std::nullopt},
  };
  for (const release_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fake::fresh_desktop fresh;
    arrange();
    fake::set_clock(2015, 8, 23, 21, 29, 30);
    start_recording();
    fake::time_point chord{};
    desktop().on_record_hotkey = [&] {
      chord = desktop().now;
      c.after_chord(L"C:\\rec\\capture.avi");
    };
    app::run_record record;

    EXPECT_EQ(app::run(std::vector<std::wstring>{L"matchrec.exe", L"stop"}, record), app::status_done);

    EXPECT_GE(desktop().now, chord + std::chrono::milliseconds{c.filed_from_ms});
    EXPECT_LE(desktop().now, chord + std::chrono::milliseconds{c.filed_by_ms});
    EXPECT_EQ(record.released_after_ms, c.released_after_ms);
    EXPECT_EQ(desktop().files[*record.filed].content, "frames of capture.avi");
    EXPECT_FALSE(desktop().files.contains(L"C:\\rec\\capture.avi")) << "nothing left at, or made again at, the old name";
    // The chord came at 21:29:50: one let go within the watch is filed in that minute, one
    // retried past it in the minute the watch ended.
    EXPECT_EQ(*record.filed, c.released_after_ms ? L"C:\\rec\\20150823_2129___.avi" : L"C:\\rec\\20150823_2130___.avi");
  }
}

TEST_F(run_test, a_failure_other_than_a_held_recording_is_not_retried) {
  start_recording();
  desktop().files.erase(L"C:\\rec");
  EXPECT_THROW(run_with(L"stop"), std::exception);
  ASSERT_EQ(desktop().key_events.size(), 4u);
  EXPECT_LT(desktop().now - desktop().key_event_times.back(), std::chrono::seconds{1})
      << "retried, it would fail only after a minute";
  EXPECT_EQ(desktop().files[L"C:\\rec\\capture.avi"].content, "frames of capture.avi");
}

TEST_F(run_test, a_recording_stopped_by_hand_during_the_first_wait_is_filed_without_a_chord) {
  start_recording();
  fake::after(5000, [] { desktop().on_record_hotkey(); });

  EXPECT_EQ(run_with(L"stop"), app::status_done);

  EXPECT_THAT(desktop().key_events, IsEmpty()) << "a chord now would start a new recording";
  EXPECT_EQ(desktop().files[L"C:\\rec\\20150823_2129___.avi"].content, "frames of capture.avi");
}

// Stopped by hand during the tail and started again by hand: the new recording is not the match's
// and runs on, untouched; the match's own recording is filed, and no chord goes to either.
TEST_F(run_test, a_recording_started_by_hand_in_the_tail_runs_on_and_the_match_s_is_filed) {
  fake::run_capture_application(L"C:\\rec", L"capture.avi", {.release_after_ms = 3000, .numbered = true});
  desktop().on_record_hotkey();
  fake::after(8000, [] { desktop().on_record_hotkey(); });
  fake::after(12000, [] { desktop().on_record_hotkey(); });
  app::run_record record;

  EXPECT_EQ(app::run(std::vector<std::wstring>{L"matchrec.exe", L"stop"}, record), app::status_done);

  EXPECT_THAT(desktop().chords, IsEmpty());
  EXPECT_EQ(record.before_chord, "stopped by hand");
  EXPECT_EQ(record.filed_from, L"C:\\rec\\capture-1.avi");
  EXPECT_EQ(desktop().files[*record.filed].content, "frames of capture-1.avi");
  EXPECT_EQ(desktop().files[L"C:\\rec\\capture-2.avi"].kind, fake::file_kind::held) << "records on";
  EXPECT_EQ(desktop().windows[0].title, L"Kestrula: capture-2.avi");
}

// A recording file that cannot be asked may be written: a start presses nothing (it could stop
// it) and a stop files nothing; both say why, neither answers that nothing records.
TEST_F(run_test, a_recording_that_cannot_be_asked_gets_no_chord_and_a_line_saying_why) {
  for (const std::wstring word : {L"start", L"stop"}) {
    SCOPED_TRACE(fake::narrow(word));
    const fake::fresh_desktop fresh;
    arrange();
    start_recording();
    desktop().files[L"C:\\rec\\capture.avi"].kind = fake::file_kind::shut_out;
    desktop().words = std::vector<std::wstring>{L"matchrec.exe", word};

    EXPECT_EQ(app::run_process(), app::status_failed);

    EXPECT_THAT(desktop().key_events, IsEmpty());
    EXPECT_THAT(desktop().error_lines, ElementsAre("matchrec: asking whether a program writes the recording: access "
                                                   "denied: C:\\rec\\capture.avi, so no Ctrl+Z was sent"));
    EXPECT_TRUE(desktop().files.contains(L"C:\\rec\\capture.avi"));
  }
}

TEST_F(run_test, an_unknown_locale_ends_the_run_before_the_command_word_is_looked_at) {
  desktop().japanese.reset();
  desktop().words = std::vector<std::wstring>{L"matchrec.exe", L"bogus"};
  // Looked at first, the word would have answered 1.
  EXPECT_EQ(app::run_process(), app::status_failed);
  EXPECT_THAT(desktop().error_lines, ElementsAre(HasSubstr("no locale \"japanese\"")));
  EXPECT_THAT(desktop().key_events, IsEmpty());
  EXPECT_EQ(desktop().lock, fake::run_lock::free) << "never taken";
}

}  // namespace
