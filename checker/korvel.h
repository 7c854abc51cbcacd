// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's main routine: options, file selection, scanning, sorting, analysis and report in one
// pass, returning the exit status; the work files the run keeps and its end step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dos.h"
#include "packed_help.h"

namespace korvel {

extern const dos::PackedHelp packed_help;

// The exit status when the run ends at this point.
using RunEnd = std::optional<int>;

// The files of the work directory and their streams while they are open. The last two hold,
// with /U, the places of a name too large for memory, before and after their sort.
struct WorkFiles {
    // The lock on the first work file that keeps other runs out of the work directory; first,
    // so that it goes last.
    std::unique_ptr<dos::FileLock> lock;
    std::string survey_path;
    std::string work_path;
    std::string sorted_path;
    std::string spill_path;
    std::string sorted_spill_path;
    std::unique_ptr<dos::Stream> survey_file;
    std::unique_ptr<dos::Stream> work_file;
    std::unique_ptr<dos::Stream> sorted_file;
};

// arguments: the command line without the program name.
int run_korvel(dos::Services& services, std::span<const std::string> arguments);

// The normal end: keeps the survey file only when discrepancies were found, deletes both work
// files; status 0, or 1 when a found source file could not be opened or read.
int end_run(dos::Services& services, WorkFiles& files, int32_t discrepancy_count,
            bool source_failed);

}  // namespace korvel
