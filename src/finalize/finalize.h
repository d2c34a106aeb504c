// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the matchrec authors
#pragma once
// Recording finalisation: the environment settings, the path rules, the final file name and the
// filing of a finished recording. Paths are wide text.
#include <optional>
#include <string>

#include "platform/platform.h"

namespace finalize {

// The value of one environment variable exactly as set; empty when it is unset or empty.
std::wstring get_env(const std::wstring& name);

// The recordings folder, ZENDRI_MP4_DESTDIR, unchanged; empty when unset.
std::wstring get_dest_dir();

// Folder joined with a name: a "\" goes between them unless the name is empty or starts with a
// separator, or the folder is empty or ends in ":", "/" or "\". Nothing else is changed.
std::wstring join_path(const std::wstring& folder, const std::wstring& name);

// The path with the extension of its final element replaced by extension (".avi" or "avi").
std::wstring replace_extension(const std::wstring& path, const std::wstring& extension);

// "%year%%month%%date%_%hour%%minutes%_%stage%_%rule%_%won%.avi"
extern const std::wstring file_name_template;

// A match fact made fit for a file name: characters Windows forbids in one become "_".
std::wstring file_name_safe(const std::wstring& fact);

// The template filled with one clock reading and the three facts, each made file-name safe.
std::wstring compose_file_name_at(const platform::calendar_time& time, const std::wstring& stage,
                                  const std::wstring& rule, const std::wstring& won);

// The final file name from the local time now and ZENDRI_STAGE, ZENDRI_RULE, ZENDRI_WON.
std::wstring compose_file_name();

// The composed name in the recordings folder, ending in ".avi".
std::wstring make_destination_path();

// The destination with " (n)" before its extension; n == 1 gives the destination itself.
std::wstring numbered_path(const std::wstring& destination, int n);

// Moves the recording to the destination, or to the first free numbered name when that is taken;
// never replaces a file. Returns where it was filed; nullopt when another program still holds the
// recording open; throws when it could not be moved for any other reason.
std::optional<std::wstring> file_recording(const std::wstring& recording, const std::wstring& destination);

}  // namespace finalize
