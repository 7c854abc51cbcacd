// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's main routine: options, file selection, scanning, sorting, analysis and report, one
// stage after the other, returning the exit status.
#pragma once

#include <span>
#include <string>

#include "dos.h"
#include "packed_help.h"

namespace korvel {

extern const dos::PackedHelp packed_help;

// arguments: the command line without the program name.
int run_korvel(dos::Services& services, std::span<const std::string> arguments);

}  // namespace korvel
