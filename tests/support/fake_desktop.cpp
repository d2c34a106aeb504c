// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "fake_desktop.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace fake {

namespace {

// Set on the thread that makes the guard, and read by the played runs' threads too, one at a time.
desktop* served = nullptr;

}  // namespace

fresh_desktop::fresh_desktop() : replaced_(served) { served = &own_; }

fresh_desktop::~fresh_desktop() { served = replaced_; }

desktop& the_desktop() {
  if (served == nullptr) throw std::logic_error("no fake desktop: the test makes a fake::fresh_desktop first");
  return *served;
}

void set_clock(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / month / day};
  the_desktop().now = date + hours{hour} + minutes{minute} + seconds{second};
}

std::string narrow(const std::wstring& text) {
  std::string result;
  for (const wchar_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
  return result;
}

void after(unsigned milliseconds, std::function<void()> what) {
  desktop& d = the_desktop();
  d.scheduled.emplace(d.now + std::chrono::milliseconds{milliseconds}, std::move(what));
}

void run_capture_application(const std::wstring& folder, const std::wstring& recording_name,
                             capture_behaviour behaviour) {
  desktop& d = the_desktop();
  d.windows.push_back({L"Kestrula"});
  const std::size_t index = d.windows.size() - 1;
  // The recording it is on, the starts asked for so far, and whether the last one is still to
  // begin: a cancelled start must not begin later, even when another has been asked for since.
  struct state {
    std::wstring path;
    int recordings = 0;
    int asked = 0;
    bool pending = false;
  };
  auto app = std::make_shared<state>();
  const auto begin = [index, folder, recording_name, behaviour, app] {
    desktop& d = the_desktop();
    std::wstring name = recording_name;
    ++app->recordings;
    if (behaviour.numbered) {
      name = name.substr(0, name.rfind(L".avi")) + L"-" + std::to_wstring(app->recordings) + L".avi";
    }
    app->path = folder.empty() ? name : folder + L"\\" + name;
    d.windows[index].title = L"Kestrula: " + name;
    d.files[app->path] = {file_kind::held, "frames of " + narrow(name)};
    d.calls.push_back("capture application starts");
  };
  d.on_record_hotkey = [behaviour, app, begin] {
    desktop& d = the_desktop();
    const auto recording = d.files.find(app->path);
    if (app->pending) {
      app->pending = false;
      d.calls.push_back("capture application cancels its start");
    } else if (recording != d.files.end() && recording->second.kind == file_kind::held) {
      d.calls.push_back("capture application stops");
      const auto release = [path = app->path] { the_desktop().files[path].kind = file_kind::free; };
      if (behaviour.release_after_ms == 0) {
        release();
      } else {
        after(behaviour.release_after_ms, release);
      }
    } else if (behaviour.start_after_ms == 0) {
      begin();
    } else {
      const int start = ++app->asked;
      app->pending = true;
      after(behaviour.start_after_ms, [app, start, begin] {
        if (!app->pending || app->asked != start) return;
        app->pending = false;
        begin();
      });
    }
  };
}

void end_run(unsigned long id) {
  desktop& d = the_desktop();
  std::erase_if(d.runs, [id](const platform::run_process& run) { return run.id == id; });
  if (d.lock == run_lock::held_by_run && d.lock_holder == id) d.lock = run_lock::abandoned;
  d.rematch.erase(id);
  for (auto news = d.rematch.begin(); news != d.rematch.end();) {
    news->second.tellers.erase(id);
    const bool gone = news->second.tellers.empty() && !news->second.heard_by_run;
    news = gone ? d.rematch.erase(news) : std::next(news);
  }
}

void tell_rematch(unsigned long told, unsigned long teller) {
  desktop::rematch_news& news = the_desktop().rematch[told];
  news.told = true;
  news.tellers.insert(teller);
}

bool run_next_event(time_point by) {
  desktop& d = the_desktop();
  if (d.scheduled.empty() || d.scheduled.begin()->first > by) return false;
  const auto next = d.scheduled.begin();
  d.now = std::max(d.now, next->first);
  const std::function<void()> what = next->second;
  d.scheduled.erase(next);
  what();
  return true;
}

namespace {

// Moves the clock to the given time, running what falls due on the way; stops at the first
// event after which done() holds. Returns whether done() held.
bool advance_to(time_point when, const std::function<bool()>& done = {}) {
  while (run_next_event(when)) {
    if (done && done()) return true;
  }
  desktop& d = the_desktop();
  d.now = std::max(d.now, when);
  return done && done();
}

}  // namespace

bool block_until(time_point deadline, const std::function<bool()>& done) {
  return calling_launch() ? block_played_run(deadline, done) : advance_to(deadline, done);
}

namespace {

std::wstring folder_of(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

// Whether the folder a new file at path would go into is there; a bare name needs none.
bool has_folder(const std::wstring& path) {
  const std::wstring folder = folder_of(path);
  const auto found = the_desktop().files.find(folder);
  return folder.empty() || (found != the_desktop().files.end() && found->second.kind == file_kind::directory);
}

}  // namespace
}  // namespace fake

namespace platform {

using fake::the_desktop;

std::optional<std::vector<std::wstring>> command_line_words() {
  the_desktop().calls.push_back("words");
  if (const fake::launch* played = fake::calling_launch()) return played->words;
  return the_desktop().words;
}

std::locale named_locale(const std::string& name) {
  if (name == "japanese" && the_desktop().japanese) return *the_desktop().japanese;
  throw std::runtime_error("locale::locale: no locale \"" + name + "\"");
}

std::vector<listed_window> list_visible_windows(std::wstring_view prefix) {
  fake::desktop& d = the_desktop();
  d.calls.push_back("titles");
  std::vector<listed_window> listed;
  for (fake::window& w : d.windows) {
    if (w.id == 0) w.id = ++d.last_window_id;
    std::wstring title = w.title.substr(0, 4095);
    if (w.visible && title.starts_with(prefix)) {
      listed.push_back({w.id, std::move(title), w.class_name, w.shells_program});
    }
  }
  return listed;
}

std::optional<std::wstring> visible_window_title(window_id id) {
  the_desktop().calls.push_back("look at window");
  std::optional<std::wstring> title;
  for (const fake::window& w : the_desktop().windows) {
    if (w.id == id && w.visible) title = w.title.substr(0, 4095);
  }
  return title;
}

bool window_exists(window_id id) {
  the_desktop().calls.push_back("window exists");
  const auto& windows = the_desktop().windows;
  return std::any_of(windows.begin(), windows.end(), [id](const fake::window& w) { return w.id == id; });
}

unsigned scan_code_of(unsigned virtual_key) {
  fake::desktop& d = the_desktop();
  d.calls.push_back("scan code " + std::to_string(virtual_key));
  if (!d.layout_loaded) {
    d.layout_loaded = true;
    fake::block_until(d.now + std::chrono::milliseconds{d.layout_load_ms}, {});
  }
  const auto found = d.scan_codes.find(virtual_key);
  return found == d.scan_codes.end() ? 0 : found->second;
}

void send_key_event(unsigned virtual_key, unsigned char scan_code, unsigned flags) {
  fake::desktop& d = the_desktop();
  d.key_events.push_back({virtual_key, scan_code, flags});
  d.key_event_times.push_back(d.now);
  const bool down = (flags & key_up) == 0;
  d.calls.push_back("key " + std::to_string(virtual_key) + (down ? " down" : " up"));
  if (virtual_key == 0x11) d.ctrl_down = down;
  if (virtual_key == 0x5A && down && d.ctrl_down) {
    d.chords.push_back(d.now);
    if (d.on_record_hotkey) d.on_record_hotkey();
  }
}

void sleep_ms(unsigned milliseconds) {
  the_desktop().calls.push_back("sleep " + std::to_string(milliseconds));
  fake::block_until(the_desktop().now + std::chrono::milliseconds{milliseconds}, {});
}

std::uint64_t monotonic_ms() { return static_cast<std::uint64_t>(the_desktop().now.time_since_epoch().count()); }

lock_result acquire_run_lock(unsigned timeout_ms) {
  fake::desktop& d = the_desktop();
  d.calls.push_back("lock");
  // Asked on the player's thread too, when several runs play: the run is named, not looked up.
  const auto held_by_another = [me = process_id()] {
    const fake::desktop& d = the_desktop();
    return d.lock == fake::run_lock::held_by_other ||
           (d.lock == fake::run_lock::held_by_run && d.lock_holder != me);
  };
  if (held_by_another() &&
      !fake::block_until(d.now + std::chrono::milliseconds{timeout_ms}, [&] { return !held_by_another(); })) {
    return lock_result::timed_out;
  }
  const bool abandoned = d.lock == fake::run_lock::abandoned;
  d.lock = fake::run_lock::held_by_run;
  d.lock_holder = process_id();
  return abandoned ? lock_result::taken_over : lock_result::acquired;
}

void release_run_lock() {
  fake::desktop& d = the_desktop();
  if (d.lock != fake::run_lock::held_by_run || d.lock_holder != process_id()) return;
  d.lock = fake::run_lock::free;
  d.lock_let_go_at = d.now;
  d.calls.push_back("unlock");
}

std::optional<run_list> live_runs() {
  fake::desktop& d = the_desktop();
  d.calls.push_back("runs");
  if (d.runs_unreadable) return std::nullopt;
  // A handle stands for the process it was opened on, whatever id a later process is given.
  for (run_process& run : d.runs) {
    if (!run.handle && run.id != process_id()) run.handle = std::make_shared<unsigned long>(run.id);
  }
  run_list list{d.numbered, d.runs};
  if (d.view_of_runs) d.view_of_runs(process_id(), list.runs);
  return list;
}

bool wait_for_run_to_end(const run_process& run, unsigned timeout_ms) {
  fake::desktop& d = the_desktop();
  d.calls.push_back("wait for run " + std::to_string(run.id));
  if (!run.handle) return true;
  const auto ended = [handle = run.handle] {
    const auto& runs = the_desktop().runs;
    return std::none_of(runs.begin(), runs.end(), [&handle](const run_process& live) { return live.handle == handle; });
  };
  return ended() || fake::block_until(d.now + std::chrono::milliseconds{timeout_ms}, ended);
}

void tell_rematch_begun(const run_process& run) {
  the_desktop().calls.push_back("tell rematch " + std::to_string(run.id));
  fake::tell_rematch(run.id, process_id());
}

bool wait_for_rematch(unsigned timeout_ms) {
  fake::desktop& d = the_desktop();
  d.calls.push_back("wait for rematch " + std::to_string(timeout_ms));
  d.rematch[process_id()].heard_by_run = true;
  const auto told = [me = process_id()] { return the_desktop().rematch[me].told; };
  return told() || fake::block_until(d.now + std::chrono::milliseconds{timeout_ms}, told);
}

std::size_t read_environment_variable(const std::wstring& name, wchar_t* buffer, std::size_t size) {
  the_desktop().calls.push_back("env " + fake::narrow(name));
  const fake::launch* played = fake::calling_launch();
  const auto& variables =
      played && played->environment.contains(name) ? played->environment : the_desktop().environment;
  const auto found = variables.find(name);
  if (found == variables.end()) return 0;
  const std::wstring& value = found->second;
  if (value.size() + 1 > size) return value.size() + 1;
  value.copy(buffer, value.size());
  buffer[value.size()] = L'\0';
  return value.size();
}

namespace {

calendar_time calendar_now() {
  using namespace std::chrono;
  const sys_seconds now = floor<seconds>(the_desktop().now);
  const sys_days day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())};
}

}  // namespace

calendar_time local_time() {
  the_desktop().calls.push_back("clock");
  if (the_desktop().clock_fails) throw std::runtime_error("could not convert calendar time to local time");
  return calendar_now();
}

zoned_time zoned_now() { return {calendar_now(), the_desktop().utc_offset_minutes}; }

unsigned long process_id() { return fake::current_run_id(); }

std::string append_to_file(const std::wstring& path, const std::string& bytes) {
  fake::desktop& d = the_desktop();
  d.calls.push_back("append " + fake::narrow(path));
  if (!fake::has_folder(path)) return "no such folder";
  fake::file& log = d.files[path];
  if (log.kind != fake::file_kind::free) return "access denied";
  log.content += bytes;
  return {};
}

file_type status(const std::wstring& path) {
  the_desktop().calls.push_back("status " + fake::narrow(path));
  // A copy, so that the hook may replace itself.
  if (const auto hook = the_desktop().on_status) hook(path);
  const auto found = the_desktop().files.find(path);
  if (found == the_desktop().files.end()) return file_type::not_found;
  switch (found->second.kind) {
    case fake::file_kind::directory: return file_type::directory;
    case fake::file_kind::unreadable: throw std::runtime_error("status: access denied: " + fake::narrow(path));
    default: return file_type::regular;
  }
}

write_probe probe_writing(const std::wstring& path) {
  fake::desktop& d = the_desktop();
  d.calls.push_back("open " + fake::narrow(path));
  const auto found = d.files.find(path);
  if (found == d.files.end()) return {writing::gone, {}, {}};
  fake::file& f = found->second;
  if (f.identity == 0) f.identity = ++d.last_file_identity;
  const file_identity identity{1, f.identity};
  switch (f.kind) {
    case fake::file_kind::held: return {writing::written, identity, {}};
    case fake::file_kind::free:
    case fake::file_kind::read_only: return {writing::let_go, identity, {}};
    default: return {writing::cannot_ask, {}, "asking whether a program writes the recording: access denied: " + fake::narrow(path)};
  }
}

move_result move_file(const std::wstring& from, const std::wstring& to) {
  fake::desktop& d = the_desktop();
  d.calls.push_back("move " + fake::narrow(from) + " -> " + fake::narrow(to));
  const auto source = d.files.find(from);
  if (from.empty() || source == d.files.end()) throw std::runtime_error("move: no such file: " + fake::narrow(from));
  if (source->second.kind == fake::file_kind::held) return move_result::source_in_use;
  if (!fake::has_folder(to)) throw std::runtime_error("move: no such folder: " + fake::narrow(fake::folder_of(to)));
  if (d.files.contains(to)) return move_result::destination_exists;
  d.files[to] = source->second;
  d.files.erase(from);
  return move_result::moved;
}

void write_error_line(const std::string& line) { the_desktop().error_lines.push_back(line); }

}  // namespace platform
