// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// A simulated desktop behind platform.h for the unit tests: windows, environment, clock, locale
// and files are set up by the test; every key event, sleep, move and other call is recorded in
// the order it happened.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

// A window that exists; closing it removes it from the desktop.
struct window {
  std::wstring title;
  bool visible = true;
  std::wstring class_name = L"standin_window";
  bool shells_program = false;  // owned by the shell's explorer.exe
  platform::window_id id = 0;   // 0: given one when first listed
};

// held: written by a program; unreadable: even its type cannot be read; shut_out: a program holds
// it and lets nobody read it, so whether it is written cannot be asked.
enum class file_kind { free, held, read_only, directory, unreadable, shut_out };

struct file {
  file_kind kind = file_kind::free;
  std::string content;
  std::uint64_t identity = 0;  // given when first asked; a move keeps it, a new file has its own
};

struct key_event {
  unsigned virtual_key;
  unsigned char scan_code;
  unsigned flags;
  bool operator==(const key_event&) const = default;
};

using time_point = std::chrono::sys_time<std::chrono::milliseconds>;

// Who holds the run lock: nobody, a run of the program (lock_holder names it), another run the
// test plays, or a run that ended holding it.
enum class run_lock { free, held_by_run, held_by_other, abandoned };

// The id of the run under test, when no schedule of runs is playing.
inline constexpr unsigned long run_under_test = 4242;

struct desktop {
  std::optional<std::vector<std::wstring>> words = std::vector<std::wstring>{L"matchrec.exe"};
  std::optional<std::locale> japanese = std::locale::classic();  // nullopt: no such locale
  std::vector<window> windows;
  platform::window_id last_window_id = 0;
  std::uint64_t last_file_identity = 0;
  // Called as a file's type is asked, which can take seconds: windows may close or change meanwhile.
  std::function<void(const std::wstring& path)> on_status;
  std::map<std::wstring, std::wstring> environment;
  time_point now{};
  bool clock_fails = false;
  int utc_offset_minutes = 0;
  std::map<std::wstring, file> files;  // appended files, such as a run log, included

  run_lock lock = run_lock::free;
  unsigned long lock_holder = 0;

  // The live runs of the program, the one under test first; a run that ends or is killed leaves.
  std::vector<platform::run_process> runs{{run_under_test, 0, 1000}};
  bool numbered = false;        // the system numbers processes
  bool runs_unreadable = false;  // the process list cannot be read
  // What the run with this id reads of the live runs, where it reads less than there is: a
  // number it may not read, a run that ended between the list and the open.
  std::function<void(unsigned long id, std::vector<platform::run_process>& runs)> view_of_runs;

  // What starts have told earlier runs of the next match, by the told run's id: whether it is
  // told, whether that run has itself looked (it then holds the news until it ends), and the
  // starts that told it (the news goes with the last of them, unless the told run has looked).
  struct rematch_news {
    bool told = false;
    bool heard_by_run = false;
    std::set<unsigned long> tellers;
  };
  std::map<unsigned long, rematch_news> rematch;

  // Called when the record chord's Z goes down while Ctrl is down, as a hotkey fires.
  std::function<void()> on_record_hotkey;

  // What happens by itself at a time on the simulated clock: the capture application finishing a
  // start or letting go of a file, another run letting go of the lock. Sleeping and waiting for
  // the lock move the clock and run what falls due, in time order.
  std::multimap<time_point, std::function<void()>> scheduled;

  // The keyboard layout's scan code of each virtual key; a test may switch layouts meanwhile. The
  // first look-up loads the layout, which takes this long.
  std::map<unsigned, unsigned> scan_codes{{0x11, 29}, {0x5A, 44}};
  unsigned layout_load_ms = 0;
  bool layout_loaded = false;

  std::vector<key_event> key_events;
  std::vector<time_point> key_event_times;  // when each of key_events was sent
  std::vector<time_point> chords;           // when the record chord's Z went down while Ctrl was down
  std::optional<time_point> lock_let_go_at;  // when a run of the program last let go of the lock
  std::vector<std::string> calls;  // e.g. "titles", "sleep 20000", "key 17 down", "move a -> b"
  std::vector<std::string> error_lines;
  bool ctrl_down = false;
};

// A desktop of its own for one test case: the fake platform serves it for as long as the guard
// lives, then the one it stood in for again. Nothing a case leaves behind reaches the next.
class fresh_desktop {
 public:
  fresh_desktop();
  ~fresh_desktop();
  fresh_desktop(const fresh_desktop&) = delete;
  fresh_desktop& operator=(const fresh_desktop&) = delete;

 private:
  desktop own_;
  desktop* replaced_;
};

// The desktop of the innermost live fresh_desktop; throws std::logic_error when there is none.
desktop& the_desktop();

// Sets the fake clock to a local date and time.
void set_clock(int year, int month, int day, int hour, int minute, int second);

// Runs what after this many milliseconds of simulated time.
void after(unsigned milliseconds, std::function<void()> what);

// ASCII text of a wide string, for readable call records and messages.
std::string narrow(const std::wstring& text);

// Ends a live run, as its process ending or being killed would.
void end_run(unsigned long id);

// The start teller tells the run told that the next match has begun, as a start waiting for it does.
void tell_rematch(unsigned long told, unsigned long teller);

// Runs the earliest scheduled event if it falls due by the given time, moving the clock to it;
// returns whether one ran.
bool run_next_event(time_point by);

// Blocks the calling run until done() holds or the clock reaches deadline, running what falls due
// meanwhile; returns whether done() held. Every wait of the fake platform comes through here.
bool block_until(time_point deadline, const std::function<bool()>& done);

struct capture_behaviour {
  unsigned start_after_ms = 0;    // the recording begins this long after the chord; a chord meanwhile cancels it
  unsigned release_after_ms = 0;  // a stopped recording's file is let go this long after the chord
  bool numbered = false;          // each recording gets a name of its own: <name>-1.avi, <name>-2.avi, ...
};

// A capture application on the fake desktop: the chord starts a recording (a held file named in
// its title, holding "frames of <its name>") when idle and stops it (the file freed, the title
// kept) when recording.
void run_capture_application(const std::wstring& folder, const std::wstring& recording_name,
                             capture_behaviour behaviour = {});

// A run of the program played as a process of its own: created at_ms into the schedule, entering
// its logic startup_ms later, with its own command line and variables over the desktop's.
struct launch {
  unsigned at_ms = 0;
  unsigned startup_ms = 0;
  std::vector<std::wstring> words;
  std::map<std::wstring, std::wstring> environment;
};

// The clock tick in which the system stamps creation times: launches within one tick are created
// at the same time.
inline constexpr unsigned creation_tick_ms = 16;

// Plays the launches on the one simulated clock, each program() on a thread of its own and only
// one stepping at a time; a run steps until it blocks, and the clock moves only when all are
// blocked. Sequenced: the system numbers processes in creation order (else they carry creation
// times only). Process ids fall as launches follow. Returns the exit statuses in launch order.
std::vector<int> play(const std::vector<launch>& launches, bool sequenced, const std::function<int()>& program);

// For the fake platform: the launch of the run calling from this thread while runs play, else
// nullptr; the calling run's id; a played run's wait.
const launch* calling_launch();
unsigned long current_run_id();
bool block_played_run(time_point deadline, const std::function<bool()>& done);

}  // namespace fake
