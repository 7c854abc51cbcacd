// SPDX-License-Identifier: BSD-2-Clause
// What a host's users ask of any program besides its own command line. Each host's folder
// defines host_option(): "--version" and "--help" on POSIX, each taken only as the whole command
// line so that every other command line means what it always meant; none on a host without
// such conventions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

enum class HostOption { none, version, help };

// arguments: the command line without the program's name.
HostOption host_option(const std::vector<std::string>& arguments);

// "KORVEL (dosutils) 1.0.0" and a line end, for the program of that name.
std::string version_line(std::string_view program);

}  // namespace dos
