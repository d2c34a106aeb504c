// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "finalize/finalize.h"

namespace {

struct join_case {
  std::wstring folder, name, joined;
};

TEST(join_path, inserts_a_backslash_only_where_one_is_missing) {
  const join_case cases[] = {
      {L"C:\\rec", L"20150823_2130_a_b_c.avi", L"C:\\rec\\20150823_2130_a_b_c.avi"},
      {L"C:\\rec\\", L"20150823_2130_a_b_c.avi", L"C:\\rec\\20150823_2130_a_b_c.avi"},
      {L"C:/rec/", L"20150823_2130_a_b_c.avi", L"C:/rec/20150823_2130_a_b_c.avi"},
      {L"C:", L"20150823_2130_a_b_c.avi", L"C:20150823_2130_a_b_c.avi"},
      {L"", L"clip.avi", L"clip.avi"},
      {L"C:\\rec", L"", L"C:\\rec"},
      {L"C:\\rec", L"\\clip.avi", L"C:\\rec\\clip.avi"},
      {L"C:\\rec\\", L"\\clip.avi", L"C:\\rec\\\\clip.avi"},
      {L"C:\\rec", L"/clip.avi", L"C:\\rec/clip.avi"},
      {L"C:\\rec", L"D:\\x.avi", L"C:\\rec\\D:\\x.avi"},  // an absolute right side does not replace the left
      {L"rec", L"a\\b.avi", L"rec\\a\\b.avi"},
  };
  for (const join_case& c : cases) {
    EXPECT_EQ(finalize::join_path(c.folder, c.name), c.joined) << fake::narrow(c.folder) << " + " << fake::narrow(c.name);
  }
}

struct extension_case {
  std::wstring path, replaced;
};

TEST(replace_extension, replaces_the_final_element_s_last_dotted_part) {
  const extension_case cases[] = {
      {L"C:\\rec\\report.txt", L"C:\\rec\\report.avi"},
      {L"C:\\rec\\readme", L"C:\\rec\\readme.avi"},
      {L"C:\\rec\\clip.avi", L"C:\\rec\\clip.avi"},
      {L"C:\\rec\\", L"C:\\rec\\.avi"},
      {L"C:/rec/", L"C:/rec/.avi"},
      {L"C:\\rec.d\\readme", L"C:\\rec.d\\readme.avi"},  // a dot in a folder is no extension
      {L"C:\\rec\\a.b.txt", L"C:\\rec\\a.b.avi"},
      {L"C:\\rec\\..", L"C:\\rec\\...avi"},
      {L"C:\\rec\\.", L"C:\\rec\\..avi"},
      {L"C:clip.txt", L"C:clip.avi"},
      {L"clip", L"clip.avi"},
      {L"", L".avi"},
  };
  for (const extension_case& c : cases) {
    EXPECT_EQ(finalize::replace_extension(c.path, L".avi"), c.replaced) << fake::narrow(c.path);
  }
  EXPECT_EQ(finalize::replace_extension(L"clip.txt", L"avi"), L"clip.avi");
  EXPECT_EQ(finalize::replace_extension(L"clip.txt", L""), L"clip");
}

TEST(get_env, returns_values_exactly_as_set) {
  const fake::fresh_desktop fresh;
  auto& environment = fake::the_desktop().environment;
  environment[L"EMPTY"] = L"";
  environment[L"ODD"] = L"  %PATH% a\\b/c  ";
  environment[L"LONGEST"] = std::wstring(32766, L'x');  // 32767 with the terminating null
  EXPECT_EQ(finalize::get_env(L"UNSET"), L"");
  EXPECT_EQ(finalize::get_env(L"EMPTY"), L"");
  EXPECT_EQ(finalize::get_env(L"ODD"), L"  %PATH% a\\b/c  ");
  EXPECT_EQ(finalize::get_env(L"LONGEST"), environment[L"LONGEST"]);
  environment[L"ZENDRI_MP4_DESTDIR"] = L"C:\\rec\\";
  EXPECT_EQ(finalize::get_dest_dir(), L"C:\\rec\\");
}

TEST(get_env, a_value_that_does_not_fit_reads_as_empty) {
  const fake::fresh_desktop fresh;
  fake::the_desktop().environment[L"HUGE"] = std::wstring(40000, L'x');
  EXPECT_EQ(finalize::get_env(L"HUGE"), L"");
}

}  // namespace
