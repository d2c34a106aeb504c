// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
// The real Win32 platform under Wine: windows, files, share modes and moves behave as on Windows.
// MATCHREC_TEST_DIR names an empty folder to work in; MATCHREC_OTHER_VOLUME_DIR, when set, names
// an empty folder on another file system.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "app/process_locale.h"
#include "app/waits.h"
#include "capture/capture.h"
#include "finalize/finalize.h"
#include "platform/platform.h"
#include "platform/win32/runs.h"
#include "platform/win32/shell.h"
#include "unicode/unicode.h"

using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

std::wstring test_folder(const wchar_t* variable) { return finalize::get_env(variable); }

std::string read_bytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream(path.c_str(), std::ios::binary) << bytes;
}

// A file held open for writing the way the capture application holds its recording.
struct held_file {
  explicit held_file(const std::wstring& path)
      : handle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~held_file() { CloseHandle(handle); }
  HANDLE handle;
};

class win32_files : public testing::Test {
 protected:
  void SetUp() override {
    folder = test_folder(L"MATCHREC_TEST_DIR");
    ASSERT_FALSE(folder.empty()) << "MATCHREC_TEST_DIR must name a folder";
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = info->name();
    folder = finalize::join_path(folder, std::wstring(name.begin(), name.end()));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  }
  std::wstring in_folder(const std::wstring& name) const { return finalize::join_path(folder, name); }
  std::wstring folder;
};

// Written means another handle may write the file, however it shares reading; let go, whatever
// the file's own attributes, when none does; a program that lets nobody read the file leaves the
// question open, as whether it writes cannot be told. The file is never touched.
TEST_F(win32_files, a_file_is_written_only_while_a_handle_has_it_open_for_writing_and_is_left_untouched) {
  using platform::writing;
  struct holder_case {
    const char* name;
    DWORD access, share;
    writing state;
  };
  const holder_case cases[] = {
      {"a writer sharing read", GENERIC_WRITE, FILE_SHARE_READ, writing::written},
      {"a writer sharing read and write", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, writing::written},
      {"a writer sharing nothing", GENERIC_WRITE, 0, writing::cannot_ask},
      {"a reader sharing nothing", GENERIC_READ, 0, writing::cannot_ask},
      {"a reader sharing read only", GENERIC_READ, FILE_SHARE_READ, writing::let_go},
      {"a reader sharing everything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
       writing::let_go},
  };
  const std::wstring path = in_folder(L"clip.avi");
  write_bytes(path, "recorded bytes");
  const platform::file_identity identity = platform::probe_writing(path).identity;
  EXPECT_TRUE(identity.known());
  for (const holder_case& c : cases) {
    const HANDLE handle = CreateFileW(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << c.name;
    const platform::write_probe probe = platform::probe_writing(path);
    EXPECT_EQ(probe.state, c.state) << c.name;
    if (c.state == writing::cannot_ask) {
      EXPECT_THAT(probe.why, HasSubstr("lets nobody read it")) << c.name;
      EXPECT_THAT(probe.why, HasSubstr("[system:32]")) << c.name;
    } else {
      EXPECT_EQ(probe.identity, identity) << c.name << ": the same file, written or not";
    }
    CloseHandle(handle);
  }
  EXPECT_EQ(platform::probe_writing(path).state, writing::let_go);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(platform::probe_writing(path).state, writing::let_go) << "a read-only file nobody writes";
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(read_bytes(path), "recorded bytes");
}

// A rename keeps the file's identity; a new file under the old name has its own.
TEST_F(win32_files, a_file_keeps_its_identity_through_a_rename_and_a_new_file_has_another) {
  const std::wstring path = in_folder(L"clip.avi");
  write_bytes(path, "recorded bytes");
  const platform::file_identity before = platform::probe_writing(path).identity;
  ASSERT_TRUE(MoveFileW(path.c_str(), in_folder(L"renamed.avi").c_str()));
  EXPECT_EQ(platform::probe_writing(in_folder(L"renamed.avi")).identity, before);
  const held_file again(path);
  const platform::write_probe probe = platform::probe_writing(path);
  EXPECT_EQ(probe.state, platform::writing::written);
  EXPECT_TRUE(probe.identity.known());
  EXPECT_NE(probe.identity, before);
}

// Nothing at the path is gone; any other failure cannot be asked, and says why in the system's words.
TEST_F(win32_files, a_file_that_is_not_there_is_gone_and_another_failure_says_why) {
  EXPECT_EQ(platform::probe_writing(in_folder(L"missing.avi")).state, platform::writing::gone);
  EXPECT_EQ(platform::probe_writing(in_folder(L"no\\such\\folder.avi")).state, platform::writing::gone);
  EXPECT_EQ(platform::status(in_folder(L"missing.avi")), platform::file_type::not_found) << "the probe created nothing";
  // Opened as a file, a folder refuses access.
  const platform::write_probe folder_probe = platform::probe_writing(folder);
  EXPECT_EQ(folder_probe.state, platform::writing::cannot_ask);
  EXPECT_THAT(folder_probe.why, HasSubstr("asking whether a program writes the recording: "));
  EXPECT_THAT(folder_probe.why, HasSubstr("[system:5]"));
}

TEST_F(win32_files, status_tells_directories_and_missing_files_apart) {
  EXPECT_EQ(platform::status(folder), platform::file_type::directory);
  EXPECT_EQ(platform::status(in_folder(L"missing.avi")), platform::file_type::not_found);
  EXPECT_EQ(platform::status(in_folder(L"no\\such\\folder.avi")), platform::file_type::not_found);
}

TEST_F(win32_files, a_move_never_replaces_a_file) {
  write_bytes(in_folder(L"new.avi"), "new");
  write_bytes(in_folder(L"x.avi"), "first");
  write_bytes(in_folder(L"x (2).avi"), "second");
  EXPECT_EQ(platform::move_file(in_folder(L"new.avi"), in_folder(L"x.avi")), platform::move_result::destination_exists);
  EXPECT_EQ(finalize::file_recording(in_folder(L"new.avi"), in_folder(L"x.avi")), in_folder(L"x (3).avi"));
  EXPECT_EQ(read_bytes(in_folder(L"x.avi")), "first");
  EXPECT_EQ(read_bytes(in_folder(L"x (2).avi")), "second");
  EXPECT_EQ(read_bytes(in_folder(L"x (3).avi")), "new");
  EXPECT_EQ(platform::status(in_folder(L"new.avi")), platform::file_type::not_found);
}

TEST_F(win32_files, a_failed_move_throws_naming_both_paths_and_keeps_the_recording) {
  const std::wstring recording = in_folder(L"clip.avi");
  write_bytes(recording, "bytes");
  const std::wstring failing[][2] = {
      {recording, in_folder(L"missing\\x.avi")},
      {in_folder(L"gone.avi"), in_folder(L"x.avi")},
      {L"", in_folder(L"x.avi")},
  };
  for (const auto& [from, to] : failing) {
    try {
      finalize::file_recording(from, to);
      ADD_FAILURE() << "moved";
    } catch (const std::exception& error) {
      EXPECT_THAT(error.what(), testing::HasSubstr("x.avi"));
    }
  }
  EXPECT_EQ(read_bytes(recording), "bytes");
  EXPECT_EQ(platform::status(in_folder(L"x.avi")), platform::file_type::not_found);
}

// The system's narrow texts are in the user's code page; the failures come out in UTF-8.
TEST_F(win32_files, a_failure_names_its_paths_in_utf8) {
  ASSERT_TRUE(CreateDirectoryW(in_folder(L"M\u00fcller \u9332\u753b").c_str(), nullptr));
  const std::wstring gone = in_folder(L"M\u00fcller \u9332\u753b\\gone.avi");
  const std::wstring destination = in_folder(L"M\u00fcller \u9332\u753b\\x.avi");
  try {
    platform::move_file(gone, destination);
    ADD_FAILURE() << "moved";
  } catch (const std::exception& error) {
    const std::string what = error.what();
    EXPECT_THAT(what, HasSubstr("\"" + unicode::to_utf8(gone) + "\", \"" + unicode::to_utf8(destination) + "\""));
    EXPECT_EQ(unicode::well_formed_utf8(what), what);
    EXPECT_EQ(what.find_first_of("\r\n"), std::string::npos) << what;
  }
}

struct locked_file {
  explicit locked_file(const std::wstring& path)
      : handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    locked = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole);
  }
  ~locked_file() {
    UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(handle);
  }
  HANDLE handle;
  OVERLAPPED whole{};
  BOOL locked;
};

TEST_F(win32_files, an_append_gives_up_on_a_lock_another_program_holds) {
  const std::wstring log = in_folder(L"matchrec.log");
  write_bytes(log, "first\r\n");
  {
    locked_file shipper(log);
    ASSERT_TRUE(shipper.locked);
    EXPECT_THAT(platform::append_to_file(log, "lost\r\n"), HasSubstr("held a lock on it for 2 s"));
  }
  EXPECT_EQ(platform::append_to_file(log, "second\r\n"), "");
  EXPECT_EQ(read_bytes(log), "first\r\nsecond\r\n");
}

// A reader that shares read only, as .NET's File.OpenRead does, holding the log for a while from
// another thread; it notes when it let go on the monotonic clock.
struct read_only_reader {
  read_only_reader(const std::wstring& path, unsigned hold_ms) {
    std::promise<void> opened;
    thread = std::thread([this, path, hold_ms, &opened] {
      const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
      held = file != INVALID_HANDLE_VALUE;
      opened.set_value();
      Sleep(hold_ms);
      // Stamped before the file is let go: an append that waited for it cannot return first.
      let_go_at = platform::monotonic_ms();
      if (held) CloseHandle(file);
    });
    opened.get_future().wait();
  }
  ~read_only_reader() { thread.join(); }
  std::thread thread;
  bool held = false;
  std::atomic<std::uint64_t> let_go_at{0};
};

TEST_F(win32_files, an_append_waits_for_a_reader_that_shares_read_only_at_most_2_s) {
  const std::wstring log = in_folder(L"matchrec.log");
  write_bytes(log, "first\r\n");
  {
    read_only_reader reader(log, 500);
    ASSERT_TRUE(reader.held);
    EXPECT_EQ(platform::append_to_file(log, "second\r\n"), "");
    EXPECT_NE(reader.let_go_at, 0u) << "the append waited for the reader to let go";
  }
  {
    read_only_reader reader(log, 4000);
    ASSERT_TRUE(reader.held);
    EXPECT_THAT(platform::append_to_file(log, "lost\r\n"), HasSubstr("held it open without sharing write access for 2 s"));
    EXPECT_EQ(reader.let_go_at, 0u) << "the append gave up while the reader still held the file";
  }
  EXPECT_EQ(read_bytes(log), "first\r\nsecond\r\n");
}

// Appenders on their own handles, as separate runs are, with a reader reading all along.
TEST_F(win32_files, appends_at_once_keep_their_lines_whole_and_never_block_a_reader) {
  const std::wstring log = in_folder(L"matchrec.log");
  write_bytes(log, "");
  std::atomic<bool> appending{true};
  std::atomic<int> failed_reads{0};
  std::thread reader([&] {
    while (appending) {
      const HANDLE file = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        ++failed_reads;
        continue;
      }
      // Wine lets a plain read through a locked range, so the reader locks what it reads, shared.
      LARGE_INTEGER size{};
      OVERLAPPED data{};
      if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        if (LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, size.LowPart, 0, &data)) {
          std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
          DWORD got = 0;
          if (!ReadFile(file, bytes.data(), size.LowPart, &got, nullptr)) ++failed_reads;
          UnlockFileEx(file, 0, size.LowPart, 0, &data);
        } else {
          ++failed_reads;
        }
      }
      CloseHandle(file);
    }
  });
  std::vector<std::thread> appenders;
  for (char id = 'a'; id < 'e'; ++id) {
    appenders.emplace_back([&log, id] {
      for (int i = 0; i < 50; ++i) EXPECT_EQ(platform::append_to_file(log, std::string(200, id) + "\r\n"), "");
    });
  }
  for (std::thread& appender : appenders) appender.join();
  appending = false;
  reader.join();

  EXPECT_EQ(failed_reads, 0);
  std::istringstream lines(read_bytes(log));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_EQ(line, std::string(200, line[0]) + "\r");
  }
  EXPECT_EQ(count, 200);
}

TEST_F(win32_files, a_held_recording_is_left_in_place_for_a_later_try) {
  const std::wstring other = test_folder(L"MATCHREC_OTHER_VOLUME_DIR");
  std::vector<std::wstring> destinations{in_folder(L"x.avi")};
  if (!other.empty()) destinations.push_back(finalize::join_path(other, L"held.avi"));
  held_file held(in_folder(L"held.avi"));
  for (const std::wstring& destination : destinations) {
    EXPECT_EQ(finalize::file_recording(in_folder(L"held.avi"), destination), std::nullopt);
    EXPECT_EQ(platform::status(destination), platform::file_type::not_found) << "nothing half-copied";
  }
  EXPECT_EQ(platform::status(in_folder(L"held.avi")), platform::file_type::regular);
}

TEST_F(win32_files, a_move_to_another_file_system_copies_then_removes) {
  const std::wstring other = test_folder(L"MATCHREC_OTHER_VOLUME_DIR");
  if (other.empty()) GTEST_SKIP() << "MATCHREC_OTHER_VOLUME_DIR not set";
  const std::string bytes(3 * 1024 * 1024 + 7, 'r');
  write_bytes(in_folder(L"clip.avi"), bytes);
  const std::wstring destination = finalize::join_path(other, L"clip.avi");
  EXPECT_EQ(finalize::file_recording(in_folder(L"clip.avi"), destination), destination);
  EXPECT_EQ(read_bytes(destination), bytes);
  EXPECT_EQ(platform::status(in_folder(L"clip.avi")), platform::file_type::not_found);
}

// The lock belongs to the thread that took it, as it belongs to a run's one thread.
TEST(win32_run_lock, a_held_lock_times_out_and_one_left_by_an_ended_holder_is_taken_over) {
  std::promise<void> taken;
  std::promise<void> may_end;
  std::thread holder([&] {
    EXPECT_EQ(platform::acquire_run_lock(0), platform::lock_result::acquired);
    taken.set_value();
    may_end.get_future().wait();
  });
  taken.get_future().wait();
  EXPECT_EQ(platform::acquire_run_lock(100), platform::lock_result::timed_out);
  may_end.set_value();
  holder.join();  // ended without letting go
  EXPECT_EQ(platform::acquire_run_lock(1000), platform::lock_result::taken_over);
  platform::release_run_lock();
  EXPECT_EQ(platform::acquire_run_lock(0), platform::lock_result::acquired);
  platform::release_run_lock();
}

// A copy of this program started suspended: alive, launched after this one, and listed as a run
// only when it is the same program file.
struct suspended_copy {
  explicit suspended_copy(const std::wstring& image) {
    std::wstring line = L"\"" + image + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started = CreateProcessW(image.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                             &startup, &child);
  }
  ~suspended_copy() {
    if (!started) return;
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, 5000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  BOOL started;
  PROCESS_INFORMATION child{};
};

std::wstring own_image() {
  wchar_t image[MAX_PATH];
  return std::wstring(image, GetModuleFileNameW(nullptr, image, MAX_PATH));
}

const platform::run_process* find_run(const platform::run_list& list, unsigned long id) {
  const auto found = std::find_if(list.runs.begin(), list.runs.end(),
                                   [id](const platform::run_process& run) { return run.id == id; });
  return found == list.runs.end() ? nullptr : &*found;
}

TEST(win32_runs, a_run_launched_later_is_listed_after_this_one_and_waited_for_until_it_ends) {
  suspended_copy later_copy(own_image());
  ASSERT_TRUE(later_copy.started);

  const std::optional<platform::run_list> list = platform::live_runs();
  ASSERT_TRUE(list);
  ASSERT_NE(find_run(*list, GetCurrentProcessId()), nullptr);
  ASSERT_NE(find_run(*list, later_copy.child.dwProcessId), nullptr);
  const platform::run_process me = *find_run(*list, GetCurrentProcessId());
  const platform::run_process later = *find_run(*list, later_copy.child.dwProcessId);
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(GetProcessTimes(later_copy.child.hProcess, &created, &exited, &kernel, &user));
  EXPECT_EQ(later.created, (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
  EXPECT_TRUE(app::waits_for(later, me, list->numbered));
  EXPECT_FALSE(app::waits_for(me, later, list->numbered));

  EXPECT_FALSE(platform::wait_for_run_to_end(later, 100)) << "alive: the wait runs out";
  ASSERT_TRUE(later.handle) << "the process is held from the list to the wait";
  EXPECT_EQ(GetProcessId(later.handle.get()), later_copy.child.dwProcessId);
  TerminateProcess(later_copy.child.hProcess, 1);
  EXPECT_TRUE(platform::wait_for_run_to_end(later, 5000));
}

// What a start tells reaches the process it listed and no other: not another run, nor a later
// process given the same id.
TEST(win32_rematch, only_the_run_told_hears_it_and_stays_told) {
  suspended_copy later_copy(own_image());
  ASSERT_TRUE(later_copy.started);
  const std::optional<platform::run_list> list = platform::live_runs();
  ASSERT_TRUE(list);
  ASSERT_NE(find_run(*list, later_copy.child.dwProcessId), nullptr);
  const platform::run_process me = *find_run(*list, GetCurrentProcessId());

  platform::tell_rematch_begun(*find_run(*list, later_copy.child.dwProcessId));
  platform::tell_rematch_begun({me.id, 0, me.created + 1});
  EXPECT_FALSE(platform::wait_for_rematch(50));

  platform::tell_rematch_begun(me);
  EXPECT_TRUE(platform::wait_for_rematch(5000));
  EXPECT_TRUE(platform::wait_for_rematch(0)) << "told once, told for good";
}

// What no test machine answers: Wine knows no sequence numbers and runs one session.
TEST(win32_runs, the_sequence_query_and_the_session_decide_as_windows_answers) {
  struct answer_case {
    NTSTATUS result;
    platform::sequence_answer expected;
  };
  const answer_case answers[] = {
      {0, {true, 77}},                                       // numbered, and read
      {static_cast<NTSTATUS>(0xC0000022L), {true, 0}},       // numbered, but this one refused (access denied)
      {static_cast<NTSTATUS>(0xC0000003L), {false, 0}},      // the query is unknown: nothing is numbered
      {static_cast<NTSTATUS>(0xC0000002L), {false, 0}},      // not implemented: nothing is numbered
  };
  for (const answer_case& c : answers) {
    const platform::sequence_answer got = platform::sequence_answer_of(c.result, 77);
    EXPECT_EQ(got.numbered, c.expected.numbered) << std::hex << c.result;
    EXPECT_EQ(got.sequence, c.expected.sequence) << std::hex << c.result;
  }
  const std::wstring image = L"C:\\Tools\\matchrec.exe";
  EXPECT_TRUE(platform::may_be_a_run(1, L"matchrec.exe", 1, image));
  EXPECT_TRUE(platform::may_be_a_run(1, L"MATCHREC.EXE", 1, image)) << "names compare as the file system does";
  EXPECT_FALSE(platform::may_be_a_run(2, L"matchrec.exe", 1, image)) << "another session drives another desktop";
  EXPECT_FALSE(platform::may_be_a_run(1, L"xmatchrec.exe", 1, image));
  EXPECT_FALSE(platform::may_be_a_run(1, L"matchrec.ex", 1, image));
}

// A program of the same file name in another folder is not this program; the same file reached by
// a path in other letter case is.
TEST_F(win32_files, only_processes_of_this_program_file_are_runs_of_it) {
  const std::wstring image = own_image();
  const std::wstring name = image.substr(image.find_last_of(L"\\/") + 1);
  const std::wstring elsewhere = in_folder(name);
  ASSERT_TRUE(CopyFileW(image.c_str(), elsewhere.c_str(), TRUE));
  std::wstring other_case = image;
  for (wchar_t& c : other_case) c = static_cast<wchar_t>(c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c);
  suspended_copy same_name(elsewhere);
  suspended_copy same_file(other_case);
  ASSERT_TRUE(same_name.started);
  ASSERT_TRUE(same_file.started);

  const std::optional<platform::run_list> list = platform::live_runs();
  ASSERT_TRUE(list);
  EXPECT_NE(find_run(*list, GetCurrentProcessId()), nullptr);
  EXPECT_EQ(find_run(*list, same_name.child.dwProcessId), nullptr) << "the same name in another folder";
  EXPECT_NE(find_run(*list, same_file.child.dwProcessId), nullptr) << "this program, named in capitals";
}

// A shell running as another user cannot be asked which program it is; no capture application
// makes windows of the shell's folder classes, so doubt counts for the shell.
TEST(win32_windows_program, the_shell_s_explorer_is_the_one_in_a_shell_folder_or_one_that_cannot_be_read) {
  const std::vector<std::wstring> folders{L"C:\\Windows", L"C:\\Windows\\system32", L"C:\\Windows\\SysWOW64"};
  const std::pair<std::optional<std::wstring>, bool> cases[] = {
      {std::nullopt, true},
      {L"C:\\Windows\\explorer.exe", true},
      {L"c:\\WINDOWS\\Explorer.EXE", true},
      {L"C:\\Windows\\system32\\explorer.exe", true},
      {L"C:\\Windows\\SysWOW64\\explorer.exe", true},
      {L"C:\\Users\\me\\explorer.exe", false},
      {L"C:\\Windows\\notepad.exe", false},
      {L"C:\\Windows\\Temp\\explorer.exe", false},
  };
  for (const auto& [program, shells] : cases) {
    EXPECT_EQ(platform::may_be_shells_program(program, folders), shells)
        << unicode::to_utf8(program.value_or(L"(unreadable)"));
  }
}

TEST(win32_environment, the_longest_value_is_read_whole) {
  const std::wstring longest(32766, L'v');
  ASSERT_TRUE(SetEnvironmentVariableW(L"MATCHREC_LONGEST", longest.c_str()));
  EXPECT_EQ(finalize::get_env(L"MATCHREC_LONGEST"), longest);
  ASSERT_TRUE(SetEnvironmentVariableW(L"MATCHREC_EMPTY", L""));
  EXPECT_EQ(finalize::get_env(L"MATCHREC_EMPTY"), L"");
  EXPECT_EQ(finalize::get_env(L"MATCHREC_NEVER_SET"), L"");
}

TEST(win32_locale, japanese_is_known_and_other_names_are_not) {
  EXPECT_NO_THROW(platform::named_locale("japanese"));
  EXPECT_THROW(platform::named_locale("no-such-locale"), std::runtime_error);
  const std::locale process = app::make_process_locale(platform::named_locale("japanese"));
  std::wostringstream year;
  year.imbue(process);
  year << 2015;
  EXPECT_EQ(year.str(), L"2015");
}

// Real top-level windows of this process.
class win32_windows : public testing::Test {
 protected:
  HWND open_window(const std::wstring& title, bool visible, HWND parent = nullptr) {
    HWND window = CreateWindowExW(0, L"STATIC", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, parent,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (visible) ShowWindow(window, SW_SHOWNOACTIVATE);
    windows.push_back(window);
    return window;
  }
  void TearDown() override {
    for (HWND window : windows) DestroyWindow(window);
  }
  std::vector<HWND> windows;
};

TEST_F(win32_windows, only_visible_windows_are_listed_and_long_titles_are_cut) {
  const std::wstring long_title = L"matchrec test long " + std::wstring(5000, L'x');
  open_window(L"matchrec test hidden", false);
  open_window(L"matchrec test shown", true);
  open_window(long_title, true);
  std::vector<std::wstring> titles;
  for (const platform::listed_window& window : platform::list_visible_windows(L"matchrec test")) {
    titles.push_back(window.title);
  }
  EXPECT_THAT(titles, Contains(L"matchrec test shown"));
  EXPECT_THAT(titles, Not(Contains(L"matchrec test hidden")));
  EXPECT_THAT(titles, Contains(long_title.substr(0, 4095)));
}

TEST_F(win32_windows, a_hidden_capture_window_is_not_found_and_a_shown_one_is) {
  open_window(L"Kestrula: hidden.avi", false);
  EXPECT_EQ(capture::find_capture_window().title, L"");
  open_window(L"Kestrula: shown.avi", true);
  EXPECT_EQ(capture::find_capture_window().title, L"Kestrula: shown.avi");
}

// A program of the user's may name its window class as the shell names its folder windows; only
// the shell's own explorer.exe makes a window one of them. Wine's shell is exercised end to end.
TEST_F(win32_windows, a_folder_window_class_of_another_program_is_taken_and_a_window_is_looked_at_again_by_id) {
  WNDCLASSEXW folder_class{};
  folder_class.cbSize = sizeof folder_class;
  folder_class.lpfnWndProc = DefWindowProcW;
  folder_class.hInstance = GetModuleHandleW(nullptr);
  folder_class.lpszClassName = L"CabinetWClass";
  ASSERT_NE(RegisterClassExW(&folder_class), 0);
  const HWND window = CreateWindowExW(0, L"CabinetWClass", L"Kestrula", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  windows.push_back(window);
  const std::vector<platform::listed_window> listed = platform::list_visible_windows(L"Kestrula");
  const auto found = std::find_if(listed.begin(), listed.end(), [window](const platform::listed_window& w) {
    return w.id == reinterpret_cast<platform::window_id>(window);
  });
  ASSERT_NE(found, listed.end());
  EXPECT_EQ(found->class_name, L"CabinetWClass");
  EXPECT_FALSE(found->shells_program);
  EXPECT_FALSE(capture::is_shell_folder_window(*found));
  EXPECT_EQ(capture::find_capture_window().title, L"Kestrula");

  EXPECT_EQ(platform::visible_window_title(found->id), L"Kestrula");
  ShowWindow(window, SW_HIDE);
  EXPECT_EQ(platform::visible_window_title(found->id), std::nullopt);
  DestroyWindow(window);
  windows.pop_back();
  EXPECT_EQ(platform::visible_window_title(found->id), std::nullopt);
}

// A character outside the basic plane travels as a pair of UTF-16 code units through the window
// title and the file name alike: such a recording is found, seen recording, and filed whole.
TEST_F(win32_windows, a_recording_named_outside_the_basic_plane_is_seen_and_filed_whole) {
  const std::wstring folder = finalize::join_path(test_folder(L"MATCHREC_TEST_DIR"), L"outside the basic plane");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZENDRI_MP4_DESTDIR", folder.c_str()));
  const std::wstring recording = finalize::join_path(folder, L"\U0001F3AE \U00020BB7.avi");
  {
    held_file held(recording);
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
    open_window(L"Kestrula: \U0001F3AE \U00020BB7.avi", true);
    const capture::recording_state seen = capture::find_capture_window();
    EXPECT_EQ(seen.path, recording);
    EXPECT_TRUE(seen.recording);
  }
  const std::wstring filed = finalize::join_path(folder, L"\U0001F3AE filed.avi");
  EXPECT_EQ(finalize::file_recording(recording, filed), filed);
  EXPECT_EQ(platform::status(filed), platform::file_type::regular);
  EXPECT_TRUE(SetEnvironmentVariableW(L"ZENDRI_MP4_DESTDIR", nullptr));
}

TEST_F(win32_windows, a_message_only_window_is_never_visible_whatever_its_style) {
  const HWND message_window = open_window(L"Kestrula: message.avi", false, HWND_MESSAGE);
  SetWindowLongW(message_window, GWL_STYLE, GetWindowLongW(message_window, GWL_STYLE) | WS_VISIBLE);
  ASSERT_NE(GetWindowLongW(message_window, GWL_STYLE) & WS_VISIBLE, 0);
  EXPECT_FALSE(IsWindowVisible(message_window));
  EXPECT_EQ(capture::find_capture_window().title, L"");
  open_window(L"Kestrula: shown.avi", true);
  EXPECT_EQ(capture::find_capture_window().title, L"Kestrula: shown.avi");
}

}  // namespace
