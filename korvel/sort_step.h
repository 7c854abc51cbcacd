// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's sort step: SORT run through the command processor on a work file, and the sorted
// file reopened for reading.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dos.h"
#include "work_files.h"

namespace korvel {

// "SORT < %s > %s", each path quoted as the command processor reads it back unchanged (in
// double quotes when it holds a blank, a double quote, "<", ">" or "|"), so that no path can
// redirect elsewhere.
std::string sort_command(std::string_view work_path, std::string_view sorted_path);

// Sorts one work file into another and opens that for reading as text.
RunEnd sort_file(dos::Services& services, std::string_view path, std::string_view sorted_path,
                 std::unique_ptr<dos::Stream>& sorted_file);

// Sorts the first work file into the sorted work file and opens that for reading.
RunEnd sort_work_file(dos::Services& services, WorkFiles& files);

}  // namespace korvel
