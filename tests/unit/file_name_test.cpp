// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "finalize/finalize.h"

namespace {

struct name_case {
  const char* what;
  platform::calendar_time time;
  std::wstring stage, rule, won;
  std::wstring name;
};

TEST(compose_file_name_at, fills_the_template_in_its_order) {
  const platform::calendar_time evening{2015, 8, 23, 21, 30, 5};
  const platform::calendar_time early{2015, 1, 2, 3, 4, 59};
  const name_case cases[] = {
      {"evening", evening, L"stage1", L"rule2", L"yes", L"20150823_2130_stage1_rule2_yes.avi"},
      {"leading zeros, no seconds", early, L"a", L"b", L"c", L"20150102_0304_a_b_c.avi"},
      {"no facts", early, L"", L"", L"", L"20150102_0304___.avi"},
      {"rule inside stage is expanded", early, L"a%rule%b", L"x", L"", L"20150102_0304_axb_x_.avi"},
      {"won inside rule is expanded", early, L"", L"r%won%", L"w", L"20150102_0304__rw_w.avi"},
      {"nothing inside won is expanded", early, L"s", L"r", L"%stage%", L"20150102_0304_s_r_%stage%.avi"},
      {"time placeholders stay", early, L"%year%", L"%minutes%", L"", L"20150102_0304_%year%_%minutes%_.avi"},
      {"new year's eve", {2015, 12, 31, 23, 59, 59}, L"", L"", L"", L"20151231_2359___.avi"},
      {"separators cannot make folders", early, L"..\\..\\up", L"a/b", L"C:x", L"20150102_0304_.._.._up_a_b_C_x.avi"},
      {"every forbidden character", early, L"*?\"<>|", L"tab\there", L"nl\n", L"20150102_0304________tab_here_nl_.avi"},
      {"allowed characters stay", early, L"Stage 1 (final)", L"rule #2", L"won!", L"20150102_0304_Stage 1 (final)_rule #2_won!.avi"},
  };
  for (const name_case& c : cases) {
    EXPECT_EQ(finalize::compose_file_name_at(c.time, c.stage, c.rule, c.won), c.name) << c.what;
  }
}

TEST(compose_file_name, takes_the_time_from_the_clock_and_the_facts_from_the_variables) {
  const fake::fresh_desktop fresh;
  fake::set_clock(2015, 12, 31, 23, 59, 59);
  fake::the_desktop().environment = {{L"ZENDRI_STAGE", L"s"}, {L"ZENDRI_RULE", L"r"}, {L"ZENDRI_WON", L"w"}};
  EXPECT_EQ(finalize::compose_file_name(), L"20151231_2359_s_r_w.avi");
}

}  // namespace
