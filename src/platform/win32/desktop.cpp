// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/platform.h"
#include "platform/win32/runs.h"
#include "platform/win32/shell.h"

namespace platform {
namespace {

struct window_listing {
  std::wstring_view prefix;
  std::vector<std::pair<HWND, std::wstring>> windows;
};

// IsWindowVisible's answer for a window the enumeration reported: its own WS_VISIBLE style and a
// parent that is the desktop, whose class is "#32769" (Wine also reports message-only windows,
// which are never visible). IsWindowVisible itself would make Wine start its display driver,
// about 30 ms that nothing else here needs.
bool is_visible_top_level_window(HWND window) {
  if ((GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) == 0) return false;
  wchar_t parent_class[8];
  const int length = GetClassNameW(GetAncestor(window, GA_PARENT), parent_class, 8);
  return std::wstring_view(parent_class, length > 0 ? length : 0) == L"#32769";
}

// Each window call can be a round trip to the window system (under Wine it is one), so the title,
// which rules most windows out, is read first and the visibility asked only of the windows it
// lets through.
BOOL CALLBACK collect_visible_title(HWND window, LPARAM context) {
  auto& listing = *reinterpret_cast<window_listing*>(context);
  wchar_t buffer[4096];
  const int length = GetWindowTextW(window, buffer, 4096);
  const std::wstring_view title(buffer, length > 0 ? length : 0);
  if (title.starts_with(listing.prefix) && is_visible_top_level_window(window)) {
    listing.windows.emplace_back(window, title);
  }
  return TRUE;
}

// The top-level windows of the current desktop, as EnumWindows reports them (Wine adds its
// message-only windows, which are never visible). EnumWindows itself would also ask whether each
// window still exists before its callback: a round trip per window that the title read makes
// needless, since a window gone by then has no title and is not visible.
std::vector<std::pair<HWND, std::wstring>> visible_windows(std::wstring_view prefix) {
  window_listing listing{prefix, {}};
  EnumDesktopWindows(nullptr, collect_visible_title, reinterpret_cast<LPARAM>(&listing));
  return std::move(listing.windows);
}

// The folders the shell's explorer.exe runs from: the Windows folder, the system folder and, on
// 64-bit Windows, the 32-bit system folder (Wine's runs from a system folder).
std::vector<std::wstring> shell_folders() {
  std::vector<std::wstring> folders;
  for (const auto folder_of : {GetSystemWindowsDirectoryW, GetSystemDirectoryW, GetSystemWow64DirectoryW}) {
    wchar_t folder[MAX_PATH];
    const UINT length = folder_of(folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) folders.emplace_back(folder, length);
  }
  return folders;
}

std::optional<std::wstring> program_of(HWND window) {
  DWORD process_id = 0;
  if (GetWindowThreadProcessId(window, &process_id) == 0) return std::nullopt;
  const HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (opened == nullptr) return std::nullopt;
  const std::unique_ptr<void, decltype(&CloseHandle)> process(opened, CloseHandle);
  std::wstring image = image_path_of(opened);
  if (image.empty()) return std::nullopt;
  return image;
}

}  // namespace

bool may_be_shells_program(const std::optional<std::wstring>& program, const std::vector<std::wstring>& folders) {
  if (!program) return true;
  return std::any_of(folders.begin(), folders.end(), [&program](const std::wstring& folder) {
    return same_path(*program, folder + L"\\explorer.exe");
  });
}

// Only a window of the shell's folder classes has its program asked: a process opened and queried
// for every other window would cost each look as much again, for an answer nothing reads.
std::vector<listed_window> list_visible_windows(std::wstring_view prefix) {
  std::vector<listed_window> listed;
  std::optional<std::vector<std::wstring>> folders;
  for (auto& [window, title] : visible_windows(prefix)) {
    wchar_t class_buffer[256];
    const int length = GetClassNameW(window, class_buffer, 256);
    std::wstring class_name(class_buffer, length > 0 ? length : 0);
    bool shells = false;
    if (std::find(std::begin(shell_folder_classes), std::end(shell_folder_classes), class_name) !=
        std::end(shell_folder_classes)) {
      if (!folders) folders = shell_folders();
      shells = may_be_shells_program(program_of(window), *folders);
    }
    listed.push_back({reinterpret_cast<window_id>(window), std::move(title), std::move(class_name), shells});
  }
  return listed;
}

std::optional<std::wstring> visible_window_title(window_id id) {
  const HWND window = reinterpret_cast<HWND>(id);
  if (!IsWindow(window) || !is_visible_top_level_window(window)) return std::nullopt;
  wchar_t buffer[4096];
  const int length = GetWindowTextW(window, buffer, 4096);
  return std::wstring(buffer, length > 0 ? length : 0);
}

bool window_exists(window_id id) { return IsWindow(reinterpret_cast<HWND>(id)) != FALSE; }

unsigned scan_code_of(unsigned virtual_key) { return MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC, nullptr); }

void send_key_event(unsigned virtual_key, unsigned char scan_code, unsigned flags) {
  keybd_event(static_cast<BYTE>(virtual_key), scan_code, flags, 0);
}

}  // namespace platform
