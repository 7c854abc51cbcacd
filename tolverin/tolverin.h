// SPDX-License-Identifier: BSD-2-Clause
// The whole run of TOLVERIN: the help text, the video-mode and console-driver checks, and the
// save or restore of the text screen through the screen file.
#pragma once

#include <span>
#include <string>

#include "dos.h"

namespace tolverin {

// arguments without the program name; returns the exit status.
int run(dos::Services& services, std::span<const std::string> arguments);

}  // namespace tolverin
