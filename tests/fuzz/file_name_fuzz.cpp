// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// The final file name from any calendar fields and any match facts. Input: six four-byte fields
// (year, month, day, hour, minute, second), then the stage, the rule, the outcome and the
// recordings folder as text. The name is always a single Windows file name ending in ".avi".
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

#include "finalize/finalize.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::bytes in{data, size};
  platform::calendar_time time{};
  for (int* field : {&time.year, &time.month, &time.day, &time.hour, &time.minute, &time.second}) {
    *field = fuzz::take_int(in);
  }
  const auto fields = fuzz::take_fields(in);
  const std::wstring stage = fuzz::field_or(fields, 0, L"");
  const std::wstring rule = fuzz::field_or(fields, 1, L"");
  const std::wstring won = fuzz::field_or(fields, 2, L"");
  const std::wstring folder = fuzz::field_or(fields, 3, L"C:\\rec");

  const std::wstring name = finalize::compose_file_name_at(time, stage, rule, won);
  const auto values = {std::pair<const char*, std::wstring_view>{"stage", stage}, {"rule", rule}, {"won", won},
                       {"name", name}};
  for (const wchar_t c : name) {
    fuzz::require(c >= 0x20 && std::wstring_view(L"\\/:*?\"<>|").find(c) == std::wstring_view::npos,
                  "the name holds no character Windows forbids in a file name", values);
  }
  fuzz::require(name.ends_with(L".avi"), "the name ends in \".avi\"", values);

  // The fields are written in full, never cut to their width, and never grouped.
  wchar_t stamp[80];
  std::swprintf(stamp, std::size(stamp), L"%04d%02d%02d_%02d%02d_", time.year, time.month, time.day, time.hour,
                time.minute);
  fuzz::require(name.starts_with(stamp), "the name begins with the date and time of the reading",
                {{"stamp", stamp}, {"name", name}});

  // The facts make no folder: filed, the name lands in the recordings folder as it is.
  const std::wstring joined = finalize::join_path(folder, name);
  const std::wstring destination = finalize::replace_extension(joined, L".avi");
  fuzz::require(destination == joined && destination.ends_with(name),
                "the destination is the recordings folder joined with the name, unchanged",
                {{"folder", folder}, {"name", name}, {"destination", destination}});
  return 0;
}
