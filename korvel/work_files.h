// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's work files: the names of the files a run keeps in its work directory, their paths
// and streams, their creation under the directory's lock, and what the end of a run keeps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dos.h"
#include "run_messages.h"

namespace korvel {

inline constexpr std::string_view survey_name = "KORVEL.OUT";
inline constexpr std::string_view work_name = "KORVEL.WK1";
inline constexpr std::string_view sorted_name = "KORVEL.WK2";
inline constexpr std::string_view spill_name = "KORVEL.WK3";
inline constexpr std::string_view sorted_spill_name = "KORVEL.WK4";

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

// The work directory with its closing "\": the given one, or else the current directory.
// Empty when neither is known, so that the files lie in the current directory.
std::string work_directory(dos::Services& services, std::string_view given);

// Builds the paths, locks the work directory and creates the survey file and, unless the check
// makes none (/P), the first work file.
RunEnd create_work_files(dos::Services& services, std::string_view directory, WorkFiles& files,
                         bool with_work_file = true);

// The normal end: keeps the survey file only when discrepancies were found, deletes both work
// files; status 0, or 1 when something failed on the way (a found source file could not be
// opened or read, a SARIF log or a baseline not written), or with /T 2 when discrepancies were
// found and nothing failed.
int end_run(dos::Services& services, WorkFiles& files, int32_t discrepancy_count, bool failed,
            bool test_status);

}  // namespace korvel
