// KORVEL's sort step and end of run: SORT run through the command processor on the first work
// file, the sorted work file reopened, and which of the three files remain at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos.h"
#include "selection.h"

namespace korvel {

// "SORT < %s > %s", each path in double quotes (with \" inside) when it holds a blank, a double
// quote, "<", ">" or "|", so that no path can redirect elsewhere.
std::string sort_command(std::string_view work_path, std::string_view sorted_path);

// Sorts the first work file into the sorted work file and opens that for reading.
RunEnd sort_work_file(dos::Services& services, WorkFiles& files);

// After the analysis has read the sorted work file to its end: a read error there ends the run
// with "\n** Could not read input file %s **" and status 1, every file left on disk.
RunEnd sorted_file_read_error(dos::Services& services, const WorkFiles& files);

// The normal end: keeps the survey file only when discrepancies were found, deletes both work
// files; status 0, or 1 when a found source file could not be opened or read.
int end_run(dos::Services& services, WorkFiles& files, int32_t discrepancy_count,
            bool source_failed);

}  // namespace korvel
