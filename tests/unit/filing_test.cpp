// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "finalize/finalize.h"

namespace {

class filing_test : public testing::Test {
 protected:
  void SetUp() override {
    fake::set_clock(2015, 8, 23, 21, 30, 5);
    desktop().environment = {{L"ZENDRI_STAGE", L"a"}, {L"ZENDRI_RULE", L"b"}, {L"ZENDRI_WON", L"c"}};
    desktop().files[L"C:\\rec"] = {fake::file_kind::directory};
    desktop().files[L"C:\\rec\\capture.avi"] = {fake::file_kind::free, "new"};
  }
  static fake::desktop& desktop() { return fake::the_desktop(); }

 private:
  fake::fresh_desktop desktop_;
};

TEST_F(filing_test, destination_is_the_composed_name_in_the_recordings_folder) {
  const std::pair<const wchar_t*, std::wstring> cases[] = {
      {L"C:\\rec", L"C:\\rec\\20150823_2130_a_b_c.avi"},
      {L"C:\\rec\\", L"C:\\rec\\20150823_2130_a_b_c.avi"},
      {L"", L"20150823_2130_a_b_c.avi"},
      {L"rec", L"rec\\20150823_2130_a_b_c.avi"},
  };
  for (const auto& [folder, destination] : cases) {
    desktop().environment[L"ZENDRI_MP4_DESTDIR"] = folder;
    EXPECT_EQ(finalize::make_destination_path(), destination) << fake::narrow(folder);
  }
  desktop().environment.erase(L"ZENDRI_MP4_DESTDIR");
  EXPECT_EQ(finalize::make_destination_path(), L"20150823_2130_a_b_c.avi");
}

TEST_F(filing_test, a_free_destination_takes_the_recording) {
  EXPECT_EQ(finalize::file_recording(L"C:\\rec\\capture.avi", L"C:\\rec\\x.avi"), L"C:\\rec\\x.avi");
  EXPECT_EQ(desktop().files[L"C:\\rec\\x.avi"].content, "new");
  EXPECT_FALSE(desktop().files.contains(L"C:\\rec\\capture.avi"));
}

TEST_F(filing_test, taken_names_are_kept_and_the_next_free_number_is_used) {
  desktop().files[L"C:\\rec\\x.avi"] = {fake::file_kind::free, "first"};
  desktop().files[L"C:\\rec\\x (2).avi"] = {fake::file_kind::free, "second"};
  EXPECT_EQ(finalize::file_recording(L"C:\\rec\\capture.avi", L"C:\\rec\\x.avi"), L"C:\\rec\\x (3).avi");
  EXPECT_EQ(desktop().files[L"C:\\rec\\x.avi"].content, "first");
  EXPECT_EQ(desktop().files[L"C:\\rec\\x (2).avi"].content, "second");
  EXPECT_EQ(desktop().files[L"C:\\rec\\x (3).avi"].content, "new");
  EXPECT_FALSE(desktop().files.contains(L"C:\\rec\\capture.avi"));
}

TEST_F(filing_test, a_failed_move_throws_and_leaves_the_recording_in_place) {
  struct failure {
    const char* what;
    std::wstring from, to;
  };
  const failure failures[] = {
      {"missing source", L"C:\\rec\\gone.avi", L"C:\\rec\\x.avi"},
      {"empty source", L"", L"C:\\rec\\x.avi"},
      {"missing folder", L"C:\\rec\\capture.avi", L"C:\\nowhere\\x.avi"},
  };
  for (const failure& f : failures) {
    EXPECT_THROW(finalize::file_recording(f.from, f.to), std::exception) << f.what;
  }
  EXPECT_EQ(desktop().files[L"C:\\rec\\capture.avi"].content, "new");
  EXPECT_FALSE(desktop().files.contains(L"C:\\rec\\x.avi"));
}

TEST_F(filing_test, a_recording_still_held_open_is_left_for_a_later_try) {
  desktop().files[L"C:\\rec\\x.avi"] = {fake::file_kind::free, "first"};
  desktop().files[L"C:\\rec\\capture.avi"].kind = fake::file_kind::held;
  EXPECT_EQ(finalize::file_recording(L"C:\\rec\\capture.avi", L"C:\\rec\\x.avi"), std::nullopt);
  EXPECT_EQ(desktop().files[L"C:\\rec\\capture.avi"].content, "new");
  EXPECT_EQ(desktop().files.size(), 3u) << "no numbered name was taken";
}

TEST(numbered_path, goes_before_the_extension) {
  EXPECT_EQ(finalize::numbered_path(L"C:\\rec\\x.avi", 1), L"C:\\rec\\x.avi");
  EXPECT_EQ(finalize::numbered_path(L"C:\\rec\\x.avi", 2), L"C:\\rec\\x (2).avi");
  EXPECT_EQ(finalize::numbered_path(L"C:\\r.d\\x.y.avi", 12), L"C:\\r.d\\x.y (12).avi");
}

}  // namespace
