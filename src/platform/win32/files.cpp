// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <windows.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "platform/win32/failure.h"

namespace platform {
namespace {

// Appenders of a file take turns on this byte: it lies far beyond any data a log reaches, so an
// append locks nothing a reader reads.
constexpr DWORD turn_offset_high = 0x7FFFFFFF;
constexpr DWORD turn_offset_low = 0xFFFFFFFE;

// How long an append waits in all, and how often it asks: a program that holds the file without
// sharing write access, or a lock on it, must not hold up the run, which holds the run lock
// meanwhile.
constexpr ULONGLONG append_bound_ms = 2000;
constexpr DWORD append_retry_ms = 20;

// Tries again every so often while attempt() fails with busy_error, until the deadline. On any
// other failure, or at the deadline, says why in failure: what was tried and the system's words,
// or for how long the other program held out.
template <typename Attempt>
bool try_until(ULONGLONG deadline, DWORD busy_error, std::string_view what, std::string_view held_out,
               std::string& failure, Attempt attempt) {
  for (;;) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (error != busy_error) {
      failure = describe_failure(what, error);
      return false;
    }
    if (GetTickCount64() >= deadline) {
      failure = "another program has " + std::string(held_out) + " for " + std::to_string(append_bound_ms / 1000) + " s";
      return false;
    }
    Sleep(append_retry_ms);
  }
}

}  // namespace

calendar_time local_time() {
  const std::tm t = boost::posix_time::to_tm(boost::posix_time::second_clock::local_time());
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

zoned_time zoned_now() {
  FILETIME utc;
  GetSystemTimeAsFileTime(&utc);
  FILETIME local = utc;
  FileTimeToLocalFileTime(&utc, &local);
  SYSTEMTIME t;
  FileTimeToSystemTime(&local, &t);
  const auto ticks = [](const FILETIME& f) {
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
  };
  constexpr long long ticks_per_minute = 60LL * 10000000LL;
  return {{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond},
          static_cast<int>((ticks(local) - ticks(utc) + ticks_per_minute / 2) / ticks_per_minute)};
}

file_type status(const std::wstring& path) {
  boost::system::error_code error;
  const boost::filesystem::file_status found = boost::filesystem::status(boost::filesystem::path(path), error);
  // Boost words its own failure in the code page, so the failure is worded here.
  if (found.type() == boost::filesystem::status_error) throw_failure("reading the status", error.value(), {path});
  switch (found.type()) {
    case boost::filesystem::file_not_found: return file_type::not_found;
    case boost::filesystem::regular_file: return file_type::regular;
    case boost::filesystem::directory_file: return file_type::directory;
    case boost::filesystem::type_unknown: return file_type::unknown;
    default: return file_type::other;
  }
}

namespace {

file_identity identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return {};
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Opens an existing file for reading with the given sharing: its identity, or the system's error.
std::optional<file_identity> read_identity(const std::wstring& path, DWORD share, DWORD& error) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return std::nullopt;
  }
  const file_identity identity = identity_of(file);
  CloseHandle(file);
  return identity;
}

}  // namespace

// Reading while sharing everything but write access is refused for sharing exactly while another
// handle may write the file or lets nobody read it; reading while sharing everything as well is
// refused only in the second case, which so tells the two apart. Read access alone works on a
// read-only file too.
write_probe probe_writing(const std::wstring& path) {
  DWORD error = 0;
  if (const auto identity = read_identity(path, FILE_SHARE_READ | FILE_SHARE_DELETE, error)) {
    return {writing::let_go, *identity, {}};
  }
  if (error == ERROR_SHARING_VIOLATION) {
    if (const auto identity = read_identity(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, error)) {
      return {writing::written, *identity, {}};
    }
  }
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {writing::gone, {}, {}};
  if (error == ERROR_SHARING_VIOLATION) {
    return {writing::cannot_ask, {},
            describe_failure("another program holds the recording open and lets nobody read it, so whether it is "
                             "written cannot be told",
                             error, {path})};
  }
  return {writing::cannot_ask, {}, describe_failure("asking whether a program writes the recording", error, {path})};
}

move_result move_file(const std::wstring& from, const std::wstring& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
    return move_result::moved;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return move_result::destination_exists;
  if (error == ERROR_SHARING_VIOLATION) return move_result::source_in_use;
  throw_failure("filing the recording", error, {from, to});
}

std::string append_to_file(const std::wstring& path, const std::string& bytes) {
  const ULONGLONG deadline = GetTickCount64() + append_bound_ms;
  std::string failure;
  // A reader that shares read only holds the file against every writer while it reads.
  HANDLE file = INVALID_HANDLE_VALUE;
  const auto open = [&] {
    file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE;
  };
  if (!try_until(deadline, ERROR_SHARING_VIOLATION, "opening it", "held it open without sharing write access",
                 failure, open)) {
    return failure;
  }
  // Two appenders that both found the same end would write over each other's line.
  OVERLAPPED turn{};
  turn.Offset = turn_offset_low;
  turn.OffsetHigh = turn_offset_high;
  const auto take_turn = [&] {
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn) != FALSE;
  };
  if (try_until(deadline, ERROR_LOCK_VIOLATION, "locking it", "held a lock on it", failure, take_turn)) {
    LARGE_INTEGER end{};
    DWORD written = 0;
    if (!SetFilePointerEx(file, end, nullptr, FILE_END) ||
        !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      failure = describe_failure("writing it", GetLastError());
    } else if (written != bytes.size()) {
      failure = "the disk took only part of the line";
    }
    UnlockFileEx(file, 0, 1, 0, &turn);
  }
  CloseHandle(file);
  return failure;
}

}  // namespace platform
