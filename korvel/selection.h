// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's file selection: the work directory and its files, and the source files that each
// file specification finds, handed out one at a time; with /S also those of every directory
// below, depth first.
#pragma once

#include <cstdint>
#include <functional>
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

// One name of a directory's entry as shown_name() shows it, and with a "\" or a ":" of the
// host's name shown as "?" too, so that no shown path holds a separator or a drive that is not
// one.
std::string shown_component(std::string_view found_name);

// Whether an exclusion entry of up to three characters (ended early by a NUL or a blank)
// matches an extension.
bool extension_matches(std::string_view entry, std::string_view extension);

// Whether a found name is skipped by the exclusions or is one of the program's own files.
bool excluded(const RunSettings& settings, std::string_view found_name);

// One source file the selection found.
struct SelectedFile {
    dos::FoundFile entry;    // as its directory's search gave it, with the size it reported
    std::string shown_name;  // the found name, with /S its path from where the search started,
                             // as shown_component() shows each name in it
    bool default_extension = false;
};

// The command line as the selection takes it: each argument as written, and as the searches
// take it, where an argument that names a path of the host's own is its search pattern.
struct SearchArguments {
    std::span<const std::string> written;
    std::vector<std::string> host_forms;  // empty when no argument names a host path

    std::span<const std::string> searched() const {
        return host_forms.empty() ? written : std::span<const std::string>(host_forms);
    }
};

// Turns every argument that names a path of the host's own into its search pattern, so that
// the option pass passes over it. A build for a host without such paths (KORVEL_HOST_PATHS
// OFF, as the DOS build) takes every argument as written.
SearchArguments search_arguments(dos::Services& services, std::span<const std::string> arguments);

// Where the selection stands: the next argument, the file pattern being searched, and the
// directories held open, from the argument's own down to the one being read.
struct Selection {
    const SearchArguments* arguments = nullptr;
    size_t next_argument = 0;
    // The argument being searched was written without "*" or "?", and how many files it has
    // given so far: a named file that is not there is a failure.
    bool named = false;
    size_t found_files = 0;
    std::string pattern;  // the argument's name part, without its directory
    bool default_extension = false;
    // The directories held open, the top first, and how each shows in the paths of the files
    // below it (with its closing "\"; at the top the argument's directory part).
    std::vector<std::unique_ptr<dos::SearchDirectory>> directories;
    std::vector<std::string> shown_components;
    // The last directory's files have all been handed out: its subdirectories follow. Each
    // directory above it is past its files already.
    bool files_done = false;
    // A directory could not be read, or a named file was not found: files are missed, and the
    // run says so in its status.
    bool source_missed = false;
    // Asked before the selection shows a message: false keeps it unsaid. The check in two
    // passes shows the first pass's messages in the order of the files and the second's not.
    std::function<bool()> before_message;
};

Selection start_selection(const SearchArguments& arguments);

// The next file to scan, in command-line order; nothing when every specification is done.
// A directory that cannot be read and a named file that is not there are reported here
// (source_missed).
std::optional<SelectedFile> next_selected_file(dos::Services& services, const RunSettings& settings,
                                               Selection& selection);

// Opens the file next_selected_file() gave last, by the name its directory listed, in that same
// directory; nullptr when it cannot be opened, its reason noted for explain_failure().
std::unique_ptr<dos::Stream> open_selected_file(Selection& selection, SelectedFile& file);

// The host path of that file, as a user opens it from the current directory.
std::string selected_host_path(const Selection& selection, const SelectedFile& file);

}  // namespace korvel
