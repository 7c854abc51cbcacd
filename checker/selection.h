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
#include "options.h"
#include "work_files.h"

namespace korvel {

inline constexpr std::string_view default_extension = ".c*";
// Hidden, system, volume label and directory entries are never read.
inline constexpr uint8_t skip_mask = 0x1E;
// Bytes of a found name from here up are shown as they are.
inline constexpr unsigned char first_shown_byte = 0x20;

// A found name (or with /S its path) as records, messages and the survey show it: each byte
// below 20h, which would break a work-file line (LF, CR, 1Ah), becomes "?".
std::string shown_name(std::string_view found_name);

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

// The command line as the selection takes it: each argument as written, and as the searches
// take it, where an argument that names a path of the host's own is its specification.
struct SearchArguments {
    std::span<const std::string> written;
    std::vector<std::string> host_forms;  // empty when no argument names a host path

    std::span<const std::string> searched() const {
        return host_forms.empty() ? written : std::span<const std::string>(host_forms);
    }
};

// Turns every argument that names a path of the host's own into its specification, so that
// the option pass passes over it. A build for a host without such paths (KORVEL_HOST_PATHS
// OFF, as the DOS build) takes every argument as written.
SearchArguments search_arguments(dos::Services& services, std::span<const std::string> arguments);

// Where the selection stands: the next argument, the file pattern being searched, the files of
// the directory read last and, with /S, the directories still to be entered at each level.
struct Selection {
    const SearchArguments* arguments = nullptr;
    size_t next_argument = 0;
    // The specification being searched was written without "*" or "?", and how many files it
    // has given so far: a named file that is not there is a failure.
    bool named = false;
    size_t found_files = 0;
    std::string pattern;  // the argument's name part, without its directory
    bool default_extension = false;
    std::vector<dos::FoundFile> files;
    size_t next_file = 0;
    std::string shown_prefix;  // of the files' shown names
    std::vector<std::vector<PendingDirectory>> levels;
    // A directory could not be read, or a named file was not found: files are missed, and the
    // run says so in its status.
    bool source_missed = false;
};

Selection start_selection(const SearchArguments& arguments);

// The next file to scan, in command-line order; nothing when every specification is done.
// A directory that cannot be read and a named file that is not there are reported here
// (source_missed).
std::optional<SelectedFile> next_selected_file(dos::Services& services, const RunSettings& settings,
                                               Selection& selection);

}  // namespace korvel
