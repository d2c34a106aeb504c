// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "app/process_locale.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fake_desktop.h"
#include "finalize/finalize.h"

namespace {

template <typename Char>
struct grouping_punctuation : std::numpunct<Char> {
  Char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};

// A locale that groups digits by thousands, as many named locales do.
std::locale grouping_locale() {
  const std::locale narrow(std::locale::classic(), new grouping_punctuation<char>);
  return std::locale(narrow, new grouping_punctuation<wchar_t>);
}

template <typename Stream>
auto year_written_in(const std::locale& locale) {
  Stream stream;
  stream.imbue(locale);
  stream << 2015;
  return stream.str();
}

TEST(process_locale, numbers_carry_no_group_separator) {
  const std::locale grouping = grouping_locale();
  ASSERT_EQ(year_written_in<std::ostringstream>(grouping), "2,015");
  ASSERT_EQ(year_written_in<std::wostringstream>(grouping), L"2,015");

  const std::locale process = app::make_process_locale(grouping);
  EXPECT_EQ(year_written_in<std::ostringstream>(process), "2015");
  EXPECT_EQ(year_written_in<std::wostringstream>(process), L"2015");
}

TEST(process_locale, installed_globally_it_keeps_the_year_of_a_file_name_plain) {
  const fake::fresh_desktop fresh;
  fake::the_desktop().japanese = grouping_locale();
  const std::locale before = std::locale::global(grouping_locale());
  const platform::calendar_time time{2015, 8, 23, 21, 30, 5};
  ASSERT_EQ(finalize::compose_file_name_at(time, L"", L"", L"").substr(0, 5), L"2,015");

  app::install_process_locale();
  EXPECT_EQ(finalize::compose_file_name_at(time, L"", L"", L"").substr(0, 8), L"20150823");
  EXPECT_EQ(year_written_in<std::wostringstream>(std::wcout.getloc()), L"2015");
  std::locale::global(before);
}

TEST(process_locale, an_unknown_name_fails) {
  const fake::fresh_desktop fresh;
  fake::the_desktop().japanese.reset();
  EXPECT_THROW(app::install_process_locale(), std::runtime_error);
}

}  // namespace
