// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// Every operating-system service the program uses. The product links the Win32 implementation
// in win32/; the unit tests link a simulated desktop instead. Failures that the logic does not
// decide on are thrown as exceptions whose what() names the operation and its paths, in UTF-8.
#include <cstddef>
#include <cstdint>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The words of the process command line, the program name first; nullopt when it cannot be split.
std::optional<std::vector<std::wstring>> command_line_words();

// The locale the platform knows under this name; throws std::runtime_error when it knows none.
std::locale named_locale(const std::string& name);

// A window, for asking about it again; 0 is none. A closed window's number may later name a new
// window, so an answer about it counts only together with a title that still matches.
using window_id = std::uintptr_t;

// The classes of the shell's own folder windows, whose titles are folders' names: Windows names
// them CabinetWClass and, for the tree view, ExploreWClass; Wine's shell names them ExplorerWClass.
inline constexpr std::wstring_view shell_folder_classes[] = {L"CabinetWClass", L"ExploreWClass", L"ExplorerWClass"};

// A visible top-level window as listed: its title, cut to its first 4095 characters (empty when
// unreadable); its class name (empty when unreadable); and, for a window of the shell's folder
// classes only, whether the program that owns it may be the shell's own: explorer.exe in the
// Windows folder or a system folder, as the file system compares paths, or a program that cannot
// be asked, which may be it too. Windows of other classes are not asked: always false.
struct listed_window {
  window_id id = 0;
  std::wstring title;
  std::wstring class_name;
  bool shells_program = false;
};

// The visible top-level windows whose titles begin with prefix, in enumeration order; an empty
// prefix lists every one.
std::vector<listed_window> list_visible_windows(std::wstring_view prefix);

// The window's title, cut as listed, while it is a visible top-level window; nullopt once it is
// hidden or gone.
std::optional<std::wstring> visible_window_title(window_id window);

// Whether the window still exists, shown or hidden; false once it is closed.
bool window_exists(window_id window);

// The scan code of a virtual key in the current keyboard layout, 0 when the key has none.
unsigned scan_code_of(unsigned virtual_key);

// Queues one system-wide keyboard event; flags are 0 for a press or key_up.
constexpr unsigned key_up = 0x0002;
void send_key_event(unsigned virtual_key, unsigned char scan_code, unsigned flags);

// Blocks the calling thread.
void sleep_ms(unsigned milliseconds);

// Milliseconds on a clock that never goes back, for measuring waits.
std::uint64_t monotonic_ms();

// The lock that keeps the runs of one Windows session from interleaving. Waits at most timeout_ms
// for the run holding it; a lock whose holder ended without letting go is taken over.
enum class lock_result { acquired, taken_over, timed_out };
lock_result acquire_run_lock(unsigned timeout_ms);

// Lets go of the run lock if this run holds it.
void release_run_lock();

// A live run of this program and its place in launch order, which the system fixes when it
// creates the process, before the launcher's CreateProcess returns.
struct run_process {
  unsigned long id;
  std::uint64_t sequence;  // the system's process sequence number as this run read it; 0: unread
  std::uint64_t created;   // the creation time, in 100 ns units
  // The process itself, held open from the list to the wait: while it is open the system gives
  // its id to no other process, so the wait is for this process and no newer one. Null for this
  // run only: every other run in the list has one.
  std::shared_ptr<void> handle = nullptr;
};

// The live runs of this program's file in this Windows session, as this run sees them, this one
// included. A process whose image path this run cannot read is no run of it.
struct run_list {
  bool numbered = false;  // the system numbers processes, whether or not each number could be read
  std::vector<run_process> runs;
};

// nullopt when the process list, or this program's own path, cannot be read.
std::optional<run_list> live_runs();

// Waits at most timeout_ms for the run, as listed, to end; true once it has, or when it has no handle.
bool wait_for_run_to_end(const run_process& run, unsigned timeout_ms);

// Tells a listed run that a start launched after it waits for it to end: the next match has
// begun. A stop in its tail ends the tail; any other run never asks. What this leaves lives only
// as long as this run or the told one, so a later run of the same id finds nothing.
void tell_rematch_begun(const run_process& run);

// Waits at most timeout_ms for a start launched after this run to tell it the next match has
// begun; true once one has, at once when one already did.
bool wait_for_rematch(unsigned timeout_ms);

// Copies the variable's value into buffer and returns its length; 0 when it is unset or empty.
// A result of size or more means the value did not fit and the buffer holds nothing usable.
std::size_t read_environment_variable(const std::wstring& name, wchar_t* buffer, std::size_t size);

struct calendar_time {
  int year;    // e.g. 2015
  int month;   // 1 to 12
  int day;     // 1 to 31
  int hour;    // 0 to 23
  int minute;  // 0 to 59
  int second;  // 0 to 60
};

// The current local date and time to the second; throws when it cannot be converted.
calendar_time local_time();

// The current local date and time with its offset from UTC, for records; never throws.
struct zoned_time {
  calendar_time local;
  int utc_offset_minutes;  // e.g. 60 for UTC+01:00
};
zoned_time zoned_now();

// This process's id.
unsigned long process_id();

enum class file_type { not_found, regular, directory, other, unknown };

// The type of what a path names, following links; throws on failures other than "not found".
file_type status(const std::wstring& path);

// A file's identity as the file system gives it: its volume and its number there. A rename within
// the volume keeps it; a new file under the old name has another. All zero when unread.
struct file_identity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool known() const { return volume != 0 || index != 0; }
  bool operator==(const file_identity&) const = default;
};

// Whether another program writes a file: written while it holds the file open for writing, let go
// while nobody does (a read-only file nobody writes included), gone when nothing is at the path,
// and cannot_ask on any other failure, a program that holds the file and lets nobody read it
// among them (then it may or may not write it), with why in UTF-8.
enum class writing { written, let_go, gone, cannot_ask };
struct write_probe {
  writing state = writing::gone;
  file_identity identity;  // when the file was found and its identity could be read
  std::string why;         // for cannot_ask: what was tried and the system's words
};

// Asks whether another program writes the file at path. Never creates, truncates or writes it.
write_probe probe_writing(const std::wstring& path);

enum class move_result { moved, destination_exists, source_in_use };

// Moves a file to a new name, across volumes by copying with the copy on disk before the old
// name goes; never replaces an existing file. Throws on every failure but a taken name and a
// source that another program still holds open.
move_result move_file(const std::wstring& from, const std::wstring& to);

// One line to the standard error the launching process gave, if it gave one.
void write_error_line(const std::string& line);

// Appends bytes to the end of a file, creating it when missing, in one write that no other
// process's append can split; others may read and write the file meanwhile. A reader that shares
// write access is never blocked; one that shares read only is refused while the append holds the
// file. Waits at most 2 s in all for a program that holds the file without sharing write access
// and for its turn among appenders, so a program that holds the file or a lock on it cannot hold
// the run up longer. Returns an empty string, or why it failed in UTF-8. Never throws.
std::string append_to_file(const std::wstring& path, const std::string& bytes);

}  // namespace platform
