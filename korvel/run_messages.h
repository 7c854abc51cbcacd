// SPDX-License-Identifier: BSD-2-Clause
// How a KORVEL run ends early: its status, and the messages of a file it could not use, one line
// each, "\n** Could not ... **", with the host's reason after it where the host keeps one.
#pragma once

#include <optional>
#include <string_view>

#include "dos.h"

namespace korvel {

// The exit status when the run ends at this point.
using RunEnd = std::optional<int>;

// What could not be done, and to which kind of file.
enum class Trouble {
    open_work,       // "Could not open work file"
    write_work,      // "Could not write work file"
    open_output,     // "Could not open output file": the survey file
    write_output,    // "Could not write output file"
    open_input,      // "Could not open input file"
    read_input,      // "Could not read input file": a source file, or a sorted work file
    read_directory,  // "Could not read directory"
    find_input,      // "Could not find input file": a named file that is not there
    read_ignore,     // "Could not read ignore file": the names of /I
    write_sarif,     // "Could not write SARIF file": the log of /J
    write_baseline,  // "Could not write baseline file": the names of /B
};

// "\n** Could not <what> <subject> **", then the host's reason (none for a file not found,
// which no host call failed to find); the status that ends a run, 1.
int could_not(dos::Services& services, Trouble trouble, std::string_view subject);

}  // namespace korvel
