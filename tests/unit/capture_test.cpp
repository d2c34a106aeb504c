// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "capture/capture.h"

#include <map>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_names.h"
#include "fake_desktop.h"

using testing::ElementsAre;

namespace {

struct title_case {
  std::wstring title;
  std::wstring name;  // empty: the title names no recording file
};

TEST(recording_file_name_from_title, takes_the_name_after_position_10_of_a_title_ending_in_avi) {
  using namespace std::string_literals;
  const title_case cases[] = {
      {L"Kestrula: a.avi", L"a.avi"},           // 15 characters, the shortest that names a file
      {L"Kestrula: .avi", L""},                 // 14 characters
      {L"Kestrula", L""},
      {L"", L""},
      {L"Kestrula: clip.AVI", L""},
      {L"Kestrula: clip.Avi", L""},
      {L"Kestrula: clip.avi ", L""},
      {L"Kestrula: clip.avi.txt", L""},
      {L"KestrulaX9clip.avi", L"clip.avi"},     // positions 8 and 9 are never looked at
      {L"Kestrula42clip.avi", L"clip.avi"},
      {L"Kestrula: 2015\\0823\\clip.avi", L"2015\\0823\\clip.avi"},  // plain sub-folders stay allowed
      {L"Kestrula: a/b.avi", L"a/b.avi"},
      {L"Kestrula: ..clip.avi", L"..clip.avi"},
      {L"Kestrula: clip...avi", L"clip...avi"},
      // Names that could reach outside the recordings folder name no recording file.
      {L"Kestrula: C:\\Windows\\x.avi", L""},
      {L"Kestrula: C:x.avi", L""},
      {L"Kestrula: clip.avi:stream.avi", L""},
      {L"Kestrula: \\\\server\\share\\x.avi", L""},
      {L"Kestrula: \\x.avi", L""},
      {L"Kestrula: /x.avi", L""},
      {L"Kestrula: ..\\x.avi", L""},
      {L"Kestrula: ../x.avi", L""},
      {L"Kestrula: a\\..\\..\\x.avi", L""},
      {L"Kestrula: a/../x.avi", L""},
      // Device names, in any folder, with any extension, in any case, name no file.
      {L"Kestrula: CON.avi", L""},
      {L"Kestrula: nul.avi", L""},
      {L"Kestrula: Aux.old.avi", L""},
      {L"Kestrula: PRN .avi", L""},
      {L"Kestrula: com1.avi", L""},
      {L"Kestrula: LPT9.avi", L""},
      {L"Kestrula: a\\con\\x.avi", L""},
      {L"Kestrula: lpt1/x.avi", L""},
      {L"Kestrula: COM0.avi", L"COM0.avi"},
      {L"Kestrula: COM10.avi", L"COM10.avi"},
      {L"Kestrula: LPT.avi", L"LPT.avi"},
      {L"Kestrula: CONSOLE.avi", L"CONSOLE.avi"},
      {L"Kestrula: my nul.avi", L"my nul.avi"},
      // The file system reads a path only up to its first U+0000: there these end in "..".
      {L"Kestrula: ..\0.avi"s, L""},
      {L"Kestrula: a\\..\0\\x.avi"s, L""},
  };
  for (const title_case& c : cases) {
    EXPECT_EQ(capture::recording_file_name_from_title(c.title), c.name) << fake::narrow(c.title);
  }
}

TEST(recording_file_name_from_title, names_no_device_in_any_spelling) {
  for (const std::wstring_view device_name : fake::device_names) {
    const std::wstring device(device_name);
    std::wstring lower = device;
    for (wchar_t& c : lower) c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    for (const std::wstring& name : {device, lower, device + L"  ", device + L".old", L"day 1\\" + lower + L"\\x"}) {
      EXPECT_EQ(capture::recording_file_name_from_title(L"Kestrula: " + name + L".avi"), L"") << fake::narrow(name);
    }
  }
  // Near misses are plain names: other superscripts and subscripts, a zero, two digits.
  for (const std::wstring name : {L"COM\u2074", L"LPT\u2070", L"COM\u2081", L"LPT\u00B9\u00B9", L"COM0", L"\u00B9COM",
                                  L"CO\u00B9"}) {
    EXPECT_EQ(capture::recording_file_name_from_title(L"Kestrula: " + name + L".avi"), name + L".avi")
        << fake::narrow(name);
  }
}

TEST(is_capture_window_title, needs_the_exact_name_at_the_start) {
  EXPECT_TRUE(capture::is_capture_window_title(L"Kestrula"));
  EXPECT_TRUE(capture::is_capture_window_title(L"Kestrula: clip.avi"));
  for (const wchar_t* title : {L"kestrula", L"KESTRULA: x.avi", L" Kestrula", L"My Kestrula", L"Kestrul", L""}) {
    EXPECT_FALSE(capture::is_capture_window_title(title)) << fake::narrow(title);
  }
}

struct lookup_case {
  const char* name;
  std::vector<fake::window> windows;
  std::wstring found;
  std::map<std::wstring, fake::file_kind> files = {};  // in the recordings folder, C:\\rec
  int folder_windows = 0;
};

TEST(find_capture_window, takes_the_first_recording_then_the_first_naming_a_file_in_the_folder_then_the_first) {
  const std::wstring long_title = L"Kestrula" + std::wstring(5000, L'x');
  const fake::window shell_folder{L"Kestrula", true, L"CabinetWClass", true};
  const lookup_case cases[] = {
      {"no windows", {}, L""},
      {"exact name", {{L"Kestrula"}}, L"Kestrula"},
      {"other case and a leading blank", {{L"kestrula: a.avi"}, {L" Kestrula: b.avi"}}, L""},
      {"short titles do not stop the walk", {{L""}, {L"Kes"}, {L"Kestrula: c.avi"}}, L"Kestrula: c.avi"},
      {"hidden window skipped", {{L"Kestrula: hidden.avi", false}, {L"Kestrula: shown.avi"}}, L"Kestrula: shown.avi"},
      {"only hidden", {{L"Kestrula: hidden.avi", false}}, L""},
      {"first of two naming no file", {{L"Kestrula: first.avi"}, {L"Kestrula: second.avi"}}, L"Kestrula: first.avi"},
      {"a long title is cut", {{long_title}}, long_title.substr(0, 4095)},
      {"another program's window above the recording one",
       {{L"Kestrula", true, L"Notepad"}, {L"Kestrula: rec.avi"}}, L"Kestrula: rec.avi",
       {{L"C:\\rec\\rec.avi", fake::file_kind::held}}},
      {"only the lower names a file in the folder", {{L"Kestrula: gone.avi"}, {L"Kestrula: done.avi"}},
       L"Kestrula: done.avi", {{L"C:\\rec\\done.avi", fake::file_kind::free}}},
      {"both name one, neither written: the first", {{L"Kestrula: a.avi"}, {L"Kestrula: b.avi"}}, L"Kestrula: a.avi",
       {{L"C:\\rec\\a.avi", fake::file_kind::free}, {L"C:\\rec\\b.avi", fake::file_kind::read_only}}},
      // A preview of a finished match above the capture application that records the next one.
      {"a finished recording above the one being written", {{L"Kestrula: earlier.avi"}, {L"Kestrula: b.avi"}},
       L"Kestrula: b.avi", {{L"C:\\rec\\earlier.avi", fake::file_kind::free}, {L"C:\\rec\\b.avi", fake::file_kind::held}}},
      {"a recording below a window naming none and one naming a finished file",
       {{L"Kestrula"}, {L"Kestrula: earlier.avi"}, {L"Kestrula: b.avi"}}, L"Kestrula: b.avi",
       {{L"C:\\rec\\earlier.avi", fake::file_kind::free}, {L"C:\\rec\\b.avi", fake::file_kind::held}}},
      // It may be written: no run may take the idle window below for the capture application.
      {"a file that cannot be asked above one not written", {{L"Kestrula: unsure.avi"}, {L"Kestrula: b.avi"}},
       L"Kestrula: unsure.avi",
       {{L"C:\\rec\\unsure.avi", fake::file_kind::shut_out}, {L"C:\\rec\\b.avi", fake::file_kind::free}}},
      {"a recording being written below one that cannot be asked",
       {{L"Kestrula: unsure.avi"}, {L"Kestrula: b.avi"}}, L"Kestrula: b.avi",
       {{L"C:\\rec\\unsure.avi", fake::file_kind::shut_out}, {L"C:\\rec\\b.avi", fake::file_kind::held}}},
      {"a folder of that name is no file", {{L"Kestrula: sub.avi"}, {L"Kestrula: b.avi"}}, L"Kestrula: b.avi",
       {{L"C:\\rec\\sub.avi", fake::file_kind::directory}, {L"C:\\rec\\b.avi", fake::file_kind::free}}},
      {"a name the path rules refuse counts for nothing", {{L"Kestrula: ..\\x.avi"}, {L"Kestrula: b.avi"}},
       L"Kestrula: b.avi", {{L"C:\\rec\\..\\x.avi", fake::file_kind::held}, {L"C:\\rec\\b.avi", fake::file_kind::free}}},
      {"a shell folder window above", {shell_folder, {L"Kestrula: new.avi"}}, L"Kestrula: new.avi", {}, 1},
      {"shell folder windows only", {shell_folder, {L"Kestrula", true, L"ExploreWClass", true}}, L"", {}, 2},
      {"a shell folder window naming a file", {{L"Kestrula: rec.avi", true, L"CabinetWClass", true}}, L"",
       {{L"C:\\rec\\rec.avi", fake::file_kind::held}}, 1},
  };
  for (const lookup_case& c : cases) {
    const fake::fresh_desktop fresh;
    fake::the_desktop().environment[L"ZENDRI_MP4_DESTDIR"] = L"C:\\rec";
    fake::the_desktop().windows = c.windows;
    for (const auto& [path, kind] : c.files) fake::the_desktop().files[path] = {kind};
    const capture::recording_state found = capture::find_capture_window();
    EXPECT_EQ(found.title, c.found) << c.name;
    EXPECT_EQ(found.folder_windows, c.folder_windows) << c.name;
  }
}

// Only the shell's own folder windows are passed over: a program of the user's, the capture
// application included, may register any class name it likes.
TEST(is_shell_folder_window, takes_the_shell_s_folder_classes_in_the_shell_s_program_only) {
  const std::tuple<std::wstring, bool, bool> cases[] = {
      {L"CabinetWClass", true, true},    {L"ExploreWClass", true, true},   {L"ExplorerWClass", true, true},
      {L"CabinetWClass", false, false},  {L"ExploreWClass", false, false}, {L"#32770", true, false},
      {L"Shell_TrayWnd", true, false},   {L"standin_window", false, false}, {L"", true, false},
      {L"CabinetWClassX", true, false},
  };
  for (const auto& [class_name, shells_program, passed_over] : cases) {
    EXPECT_EQ(capture::is_shell_folder_window({1, L"Kestrula", class_name, shells_program}), passed_over)
        << fake::narrow(class_name) << " " << shells_program;
  }
}

class probe_test : public testing::Test {
 protected:
  void SetUp() override { arrange(); }
  // The desktop each case starts from.
  static void arrange() {
    desktop().environment[L"ZENDRI_MP4_DESTDIR"] = L"C:\\rec\\";
  }
  static fake::desktop& desktop() { return fake::the_desktop(); }
  static void show(const std::wstring& title) { desktop().windows = {{L"Notepad"}, {title}}; }

 private:
  fake::fresh_desktop desktop_;
};

// A title that names no recording gives no path, whatever the folder.
TEST_F(probe_test, recording_path_joins_the_folder_and_the_title_s_name) {
  struct path_case {
    std::wstring title;
    std::optional<std::wstring> folder;  // nullopt: ZENDRI_MP4_DESTDIR unset
    std::wstring path;
  };
  const path_case cases[] = {
      {L"Kestrula: a.avi", L"C:\\rec\\", L"C:\\rec\\a.avi"},
      {L"Kestrula: a.avi", std::nullopt, L"a.avi"},
      {L"Kestrula: .avi", L"C:\\rec\\", L""},
      {L"Kestrula: .avi", std::nullopt, L""},
      {L"Notepad", L"C:\\rec\\", L""},
  };
  for (const path_case& c : cases) {
    const fake::fresh_desktop fresh;
    show(c.title);
    if (c.folder) desktop().environment[L"ZENDRI_MP4_DESTDIR"] = *c.folder;
    EXPECT_EQ(capture::find_capture_window().path, c.path) << fake::narrow(c.title) << " in " << fake::narrow(c.folder.value_or(L"(unset)"));
  }
}

struct probe_case {
  const char* name;
  std::wstring title;
  std::optional<fake::file_kind> file;  // at C:\rec\clip.avi
  bool recording;
  std::vector<std::string> file_calls;
};

TEST_F(probe_test, recording_only_while_another_program_holds_a_regular_file_open_for_writing) {
  const probe_case cases[] = {
      {"no capture window", L"Notepad", fake::file_kind::held, false, {}},
      {"title names no file", L"Kestrula", fake::file_kind::held, false, {}},
      {"unsafe name", L"Kestrula: ..\\clip.avi", fake::file_kind::held, false, {}},
      {"missing file", L"Kestrula: clip.avi", std::nullopt, false, {"status C:\\rec\\clip.avi"}},
      {"directory", L"Kestrula: clip.avi", fake::file_kind::directory, false, {"status C:\\rec\\clip.avi"}},
      {"free file", L"Kestrula: clip.avi", fake::file_kind::free, false,
       {"status C:\\rec\\clip.avi", "open C:\\rec\\clip.avi"}},
      {"held file", L"Kestrula: clip.avi", fake::file_kind::held, true,
       {"status C:\\rec\\clip.avi", "open C:\\rec\\clip.avi"}},
      // Marked read-only, a finished recording opens for reading as any other.
      {"read-only file", L"Kestrula: clip.avi", fake::file_kind::read_only, false,
       {"status C:\\rec\\clip.avi", "open C:\\rec\\clip.avi"}},
  };
  for (const probe_case& c : cases) {
    const fake::fresh_desktop fresh;
    arrange();
    show(c.title);
    if (c.file) desktop().files[L"C:\\rec\\clip.avi"] = {*c.file, "bytes"};
    EXPECT_EQ(capture::find_capture_window().recording, c.recording) << c.name;
    std::vector<std::string> file_calls;
    for (const std::string& call : desktop().calls) {
      if (call.starts_with("status") || call.starts_with("open")) file_calls.push_back(call);
    }
    EXPECT_EQ(file_calls, c.file_calls) << c.name;
    if (c.file) {
      EXPECT_EQ(desktop().files[L"C:\\rec\\clip.avi"].content, "bytes") << c.name;
    }
  }
}

// Each key's scan code is the layout's at the moment of its event: a layout switched while the
// chord is held gives the releases its own.
TEST(press_record_hotkey, sends_ctrl_z_held_16_ms_in_the_layout_of_each_moment) {
  const fake::fresh_desktop fresh;
  fake::desktop& d = fake::the_desktop();
  fake::after(8, [&d] { d.scan_codes = {{0x11, 97}, {0x5A, 21}}; });
  const fake::time_point pressed = d.now;
  capture::press_record_hotkey();
  constexpr unsigned up = platform::key_up;
  EXPECT_THAT(d.key_events, ElementsAre(fake::key_event{0x11, 29, 0}, fake::key_event{0x5A, 44, 0},
                                        fake::key_event{0x11, 97, up}, fake::key_event{0x5A, 21, up}));
  const fake::time_point released = pressed + std::chrono::milliseconds{16};
  EXPECT_THAT(d.key_event_times, ElementsAre(pressed, pressed, released, released));
}

}  // namespace
