// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// The start/stop decision on any command line, against the simulated desktop. Input: one byte
// for the situation (bit 0: the capture application is recording; bit 1: the command line could
// not be split), then the words, program name first. Only "start" and "stop" as the one word after
// the program name look at the capture application, and each does so once before it acts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "fake_desktop.h"
#include "fuzz_input.h"

namespace {

// Looks at the windows before the run first acts (a key, or a wait: a sleep or a stop's tail): the
// decision's probe must be the only one there.
int titles_before_acting(const fake::desktop& d) {
  int count = 0;
  for (const std::string& call : d.calls) {
    if (call.starts_with("sleep ") || call.starts_with("key ") || call.starts_with("wait for rematch ")) break;
    count += call == "titles";
  }
  return count;
}

std::wstring joined(const std::optional<std::vector<std::wstring>>& words) {
  if (!words) return L"(could not be split)";
  std::wstring line;
  for (const std::wstring& word : *words) line += L"[" + word + L"]";
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::bytes in{data, size};
  const std::uint8_t situation = fuzz::take_byte(in);
  const bool recording = (situation & 1) != 0;
  std::optional<std::vector<std::wstring>> words = fuzz::take_fields(in);
  if ((situation & 2) != 0) words.reset();

  const fake::fresh_desktop fresh;
  fake::desktop& d = fake::the_desktop();
  fake::set_clock(2015, 8, 23, 21, 29, 35);
  d.environment[L"ZENDRI_MP4_DESTDIR"] = L"C:\\rec";
  d.files[L"C:\\rec"] = {fake::file_kind::directory, ""};
  fake::run_capture_application(L"C:\\rec", L"capture.avi");
  if (recording) d.on_record_hotkey();
  d.calls.clear();

  int status = -1;
  try {
    app::run_record record;
    status = app::run(words, record);
  } catch (const std::exception& error) {
    fuzz::require(false, "the decision runs without error on a desktop where everything works",
                  {{"words", joined(words)}, {"error", std::wstring(error.what(), error.what() + std::strlen(error.what()))}});
  }

  const std::wstring line = joined(words);
  const std::wstring answer = std::to_wstring(status);
  const auto values = {std::pair<const char*, std::wstring_view>{"words", line}, {"status", answer},
                       {"recording", recording ? L"yes" : L"no"}};
  const bool start = words && words->size() == 2 && (*words)[1] == L"start";
  const bool stop = words && words->size() == 2 && (*words)[1] == L"stop";
  if (!start && !stop) {
    fuzz::require(status == app::status_nothing_done, "any other command line answers 1", values);
    fuzz::require(d.calls.empty(), "any other command line leaves the desktop unlooked at", values);
    return 0;
  }
  fuzz::require(titles_before_acting(d) == 1, "the recording state is probed exactly once", values);
  const bool acts = start != recording;  // start when idle, stop when recording
  fuzz::require(status == (acts ? app::status_done : app::status_nothing_done),
                "the answer follows the command and the recording state", values);
  fuzz::require(d.key_events.size() == (acts ? 4u : 0u), "the chord is sent exactly when the command acts", values);
  if (stop && acts) {
    // The tail ends at 21:29:55 and the recording is let go at once: filed in that minute.
    fuzz::require(!d.files.contains(L"C:\\rec\\capture.avi") && d.files.contains(L"C:\\rec\\20150823_2129___.avi"),
                  "a stopped recording is filed under the time of filing, after the tail", values);
  }
  return 0;
}
