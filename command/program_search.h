// SPDX-License-Identifier: BSD-2-Clause
// Finding the program of a command: never in the current directory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace command_processor {

// The host path of the program called name: NAME, else NAME.EXE, else NAME.COM, matched
// without regard to case (a to z), first in own_directory, then in each directory of
// search_path (":"-separated) that is absolute; empty and relative entries are skipped, so the
// current directory is never searched. A name with a directory or a drive in it ("BIN\SORT",
// "C:SORT") is taken as that DOS path instead. Only an executable regular file counts.
std::optional<std::string> find_program(std::string_view name, const std::string& own_directory,
                                        std::string_view search_path);

}  // namespace command_processor
