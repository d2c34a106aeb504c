// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <boost/algorithm/string/replace.hpp>
#include <boost/format.hpp>

#include "finalize/finalize.h"

namespace finalize {

const std::wstring file_name_template = L"%year%%month%%date%_%hour%%minutes%_%stage%_%rule%_%won%.avi";

namespace {

// Formats through a wide stream with the global locale, whose numeric punctuation groups nothing.
std::wstring formatted(const wchar_t* format, int value) {
  return (boost::wformat(format) % value).str();
}

}  // namespace

std::wstring file_name_safe(const std::wstring& fact) {
  std::wstring safe = fact;
  for (wchar_t& c : safe) {
    if (c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) c = L'_';
  }
  return safe;
}

std::wstring compose_file_name_at(const platform::calendar_time& time, const std::wstring& stage,
                                  const std::wstring& rule, const std::wstring& won) {
  // The order matters: a placeholder inside a fact is expanded only by a later step.
  std::wstring name = file_name_template;
  boost::replace_all(name, L"%year%", formatted(L"%04d", time.year));
  boost::replace_all(name, L"%month%", formatted(L"%02d", time.month));
  boost::replace_all(name, L"%date%", formatted(L"%02d", time.day));
  boost::replace_all(name, L"%hour%", formatted(L"%02d", time.hour));
  boost::replace_all(name, L"%minutes%", formatted(L"%02d", time.minute));
  boost::replace_all(name, L"%stage%", file_name_safe(stage));
  boost::replace_all(name, L"%rule%", file_name_safe(rule));
  boost::replace_all(name, L"%won%", file_name_safe(won));
  return name;
}

std::wstring compose_file_name() {
  const platform::calendar_time now = platform::local_time();
  const std::wstring stage = get_env(L"ZENDRI_STAGE");
  const std::wstring rule = get_env(L"ZENDRI_RULE");
  const std::wstring won = get_env(L"ZENDRI_WON");
  return compose_file_name_at(now, stage, rule, won);
}

}  // namespace finalize
