// KORVEL's file selection: the work directory and its three files, and the source files that
// each file specification finds, opened one at a time for the scanner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dos.h"
#include "options.h"

namespace korvel {

inline constexpr std::string_view survey_name = "KORVEL.OUT";
inline constexpr std::string_view work_name = "KORVEL.WK1";
inline constexpr std::string_view sorted_name = "KORVEL.WK2";
inline constexpr std::string_view default_extension = ".c*";
// Hidden, system, volume label and directory entries are never read.
inline constexpr uint8_t skip_mask = 0x1E;
// Bytes of a found name from here up are shown as they are.
inline constexpr unsigned char first_shown_byte = 0x20;

// The exit status when the run ends at this point.
using RunEnd = std::optional<int>;

// The three files of the work directory and their streams while they are open.
struct WorkFiles {
    // The lock on the first work file that keeps other runs out of the work directory; first,
    // so that it goes last.
    std::unique_ptr<dos::FileLock> lock;
    std::string survey_path;
    std::string work_path;
    std::string sorted_path;
    std::unique_ptr<dos::Stream> survey_file;
    std::unique_ptr<dos::Stream> work_file;
    std::unique_ptr<dos::Stream> sorted_file;
};

// One selected source file, open for reading in binary mode.
struct SourceFile {
    dos::Stream& stream;
    std::string_view found_name;  // upper case, without directory, as shown (shown_name())
    uint64_t size = 0;            // as the search reported it
    bool default_extension = false;
};

// The work directory with its closing "\": the given one, or else the current directory.
// Empty when neither is known, so that the files lie in the current directory.
std::string work_directory(dos::Services& services, std::string_view given);

// A found name as records, messages and the survey show it: each byte below 20h, which would
// break a work-file line (LF, CR, 1Ah), becomes "?".
std::string shown_name(std::string_view found_name);

// Builds the three paths, locks the work directory and creates the first work file and the
// survey file.
RunEnd create_work_files(dos::Services& services, std::string_view directory, WorkFiles& files);

// Whether an exclusion entry of up to three characters (ended early by a NUL or a blank)
// matches an extension.
bool extension_matches(std::string_view entry, std::string_view extension);

// Whether a found name is skipped by the exclusions or is one of the program's own files.
bool excluded(const RunSettings& settings, std::string_view found_name);

// Called for each opened source file; false stops the selection.
using ScanFile = std::function<bool(SourceFile&)>;

// Searches every file specification in order and hands each selected file to scan; false when
// scan stopped it. A found file that cannot be opened is left out and sets source_failed.
bool select_source_files(dos::Services& services, const RunSettings& settings,
                         std::span<const std::string> arguments, const ScanFile& scan,
                         bool& source_failed);

}  // namespace korvel
