// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#include "capture/capture.h"
#include "platform/platform.h"

namespace capture {
namespace {

void send_record_keys(unsigned flags) {
  for (const std::uint32_t key : record_hotkey_keys) {
    // Looked up at each event, so a layout switch between press and release is honoured.
    const auto scan_code = static_cast<unsigned char>(platform::scan_code_of(key) & 0xFF);
    platform::send_key_event(key, scan_code, flags);
  }
}

}  // namespace

void press_record_hotkey() {
  send_record_keys(0);
  platform::sleep_ms(16);
  // Released in the order pressed: Ctrl before Z.
  send_record_keys(platform::key_up);
}

void prepare_record_hotkey() { platform::scan_code_of(record_hotkey_keys[0]); }

}  // namespace capture
