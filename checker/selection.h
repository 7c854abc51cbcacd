// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's file selection: the work directory and its files, and the source files that each
// file specification finds, handed out one at a time; with /S also those of every directory
// below, depth first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "korvel.h"
#include "options.h"

namespace korvel {

inline constexpr std::string_view survey_name = "KORVEL.OUT";
inline constexpr std::string_view work_name = "KORVEL.WK1";
inline constexpr std::string_view sorted_name = "KORVEL.WK2";
inline constexpr std::string_view spill_name = "KORVEL.WK3";
inline constexpr std::string_view sorted_spill_name = "KORVEL.WK4";
inline constexpr std::string_view default_extension = ".c*";
// Hidden, system, volume label and directory entries are never read.
inline constexpr uint8_t skip_mask = 0x1E;
// Bytes of a found name from here up are shown as they are.
inline constexpr unsigned char first_shown_byte = 0x20;

// The work directory with its closing "\": the given one, or else the current directory.
// Empty when neither is known, so that the files lie in the current directory.
std::string work_directory(dos::Services& services, std::string_view given);

// A found name (or with /S its path) as records, messages and the survey show it: each byte
// below 20h, which would break a work-file line (LF, CR, 1Ah), becomes "?".
std::string shown_name(std::string_view found_name);

// Builds the paths, locks the work directory and creates the first work file and the survey
// file.
RunEnd create_work_files(dos::Services& services, std::string_view directory, WorkFiles& files);

// Whether an exclusion entry of up to three characters (ended early by a NUL or a blank)
// matches an extension.
bool extension_matches(std::string_view entry, std::string_view extension);

// Whether a found name is skipped by the exclusions or is one of the program's own files.
bool excluded(const RunSettings& settings, std::string_view found_name);

// One source file the selection found.
struct SelectedFile {
    std::string open_path;   // opens exactly this file
    std::string shown_name;  // the found name, with /S its path from where the search started,
                             // as shown_name() shows it
    uint64_t size = 0;       // as the search reported it
    bool default_extension = false;
};

// A directory the search of one specification has still to read: where to search, and how its
// files' paths begin.
struct PendingDirectory {
    std::string search_prefix;
    std::string shown_prefix;
};

// Where the selection stands: the next argument, the file pattern being searched, the files of
// the directory read last and, with /S, the directories still to be entered at each level.
struct Selection {
    std::span<const std::string> arguments;
    size_t next_argument = 0;
    std::string pattern;  // the argument's name part, without its directory
    bool default_extension = false;
    std::vector<dos::FoundFile> files;
    size_t next_file = 0;
    std::string shown_prefix;  // of the files' shown names
    std::vector<std::vector<PendingDirectory>> levels;
    // A directory could not be read: its files are missed, and the run says so in its status.
    bool directory_failed = false;
};

Selection start_selection(std::span<const std::string> arguments);

// The next file to scan, in command-line order; nothing when every specification is done.
// A directory that cannot be read is reported here and passed over (directory_failed).
std::optional<SelectedFile> next_selected_file(dos::Services& services, const RunSettings& settings,
                                               Selection& selection);

}  // namespace korvel
