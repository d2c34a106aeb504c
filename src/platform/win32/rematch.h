// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// The name by which a start reaches the stop it waits for, apart from the calls that use it, so
// that a test tool can tell when a stop has begun its tail without naming the event a second time.
#include <cstdint>
#include <string>

namespace platform {

// The event that tells the run with this process id and creation time (in 100 ns units) that the
// next match has begun. The run makes it as its stop's tail begins; a start makes it, or opens
// the one already made, to tell it.
std::wstring rematch_event_name(unsigned long id, std::uint64_t created);

}  // namespace platform
