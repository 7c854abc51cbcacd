// SPDX-License-Identifier: BSD-2-Clause
// What a host's users ask of any program besides its own command line. Each host's folder
// defines host_option(): "--version" and "--help" on POSIX, each taken only as the whole command
// line so that every other command line means what it always meant; none on a host without
// such conventions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "stream.h"

namespace dos {

enum class HostOption { none, version, help };

// arguments: the command line without the program's name.
HostOption host_option(const std::vector<std::string>& arguments);

// "KORVEL (dosutils) 1.0.0" and a line end, for the program of that name.
std::string version_line(std::string_view program);

// The host's own options on a command line: --version answered on out (true: the run is
// over), --help turned into "/?". A host without such options (DOS) leaves the command line
// alone, and links none of this.
bool answer_host_option(std::string_view program, std::vector<std::string>& arguments, Stream& out);

}  // namespace dos
