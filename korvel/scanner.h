// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's identifier scanner: reads a source file and writes one NameRecord line per identifier
// occurrence to the first work file.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos.h"
#include "options.h"
#include "pager.h"
#include "work_files.h"

namespace korvel {

// The value of a character that follows a backslash: no byte, so it matches no test.
inline constexpr int escape_marker = 999;

// One selected source file, open for reading in binary mode.
struct SourceFile {
    dos::Stream& stream;
    std::string_view shown_name;  // the file field of its records and the name its line shows
    uint64_t size = 0;            // as the search reported it
    bool default_extension = false;
    // The file field of its records: the shown name, and with /E or /J the file's number.
    std::string_view record_field = {};
};

struct ScanTotals {
    int64_t files_read = 0;
    int64_t total_lines = 0;
    // A found file could not be opened or read, or with /S a directory: the run ends with 1.
    bool source_failed = false;
};

struct ScanResult {
    int64_t lines = 1;    // the file's line count
    bool written = true;  // every record reached the work file
};

// Scans one text of the given size (at most size + 1 bytes are examined), writing its records
// with file_field. It takes the text a block at a time and passes over the stretches where the
// state machine would only walk.
ScanResult scan_text(dos::Stream& source, uint64_t size, std::string_view file_field,
                     const RunSettings& settings, dos::Stream& work_file);

// The same scan one byte at a time through every state: the reference the block scan is held to.
ScanResult scan_text_by_bytes(dos::Stream& source, uint64_t size, std::string_view file_field,
                              const RunSettings& settings, dos::Stream& work_file);

// The scan of /L, by today's C and C++ lexical rules: numbers, raw strings, literal prefixes and
// header names give no names, and a string or character constant ends with its line.
ScanResult scan_text_current(dos::Stream& source, uint64_t size, std::string_view file_field,
                             const RunSettings& settings, dos::Stream& work_file);

// Counts and scans one selected file and shows its per-file line where due; false when a
// write to the work file failed. A file whose reading fails is left out, its records taken
// back out of the work file, after "\n** Could not read input file %s **".
bool scan_source_file(dos::Services& services, Pager& pager, const RunSettings& settings,
                      SourceFile& source, dos::Stream& work_file, ScanTotals& totals);

// "\n** Could not write work file %s **"; the status that ends the run.
int work_file_write_failed(dos::Services& services, std::string_view work_path);

// Shows the totals line and closes the first work file, where there is one.
RunEnd finish_scanning(dos::Services& services, Pager& pager, const ScanTotals& totals,
                       WorkFiles& files);

}  // namespace korvel
