// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's main routine: the option pass, the help screen, opening both files, the copy.
#pragma once

#include <span>
#include <string>

#include "dos.h"

namespace parmel {

inline constexpr int status_done = 0;
inline constexpr int status_failed = 1;

// Runs PARMEL with its arguments (without the program name); returns the exit status.
int run_parmel(dos::Services& services, std::span<const std::string> arguments);

}  // namespace parmel
