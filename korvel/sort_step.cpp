// SPDX-License-Identifier: BSD-2-Clause
// The sort step.
#include "sort_step.h"

#include "line_reader.h"
#include "run_messages.h"

namespace korvel {

std::string sort_command(std::string_view work_path, std::string_view sorted_path) {
    return "SORT < " + dos::quote_command_argument(work_path) + " > " +
           dos::quote_command_argument(sorted_path);
}

RunEnd sort_file(dos::Services& services, std::string_view path, std::string_view sorted_path,
                 std::unique_ptr<dos::Stream>& sorted_file) {
    std::string command = sort_command(path, sorted_path);
    // Its name is cleared first: an earlier run's file goes, and anything else in its place (a
    // FIFO would hang the sort's output, another user's file would take it) fails the run here.
    if (!services.create_own_file(sorted_path, "w")) {
        return could_not(services, Trouble::open_work, sorted_path);
    }
    services.remove(sorted_path);
    int result = services.run_command(command);
    if (result != 0) {
        services.standard_output().print("\n*** Error %d executing: %s",
                                         static_cast<int16_t>(result), command.c_str());
        services.explain_failure();
        return result;
    }
    sorted_file = services.open(sorted_path, text_lines_mode);
    if (!sorted_file) return could_not(services, Trouble::open_work, sorted_path);
    return std::nullopt;
}

RunEnd sort_work_file(dos::Services& services, WorkFiles& files) {
    return sort_file(services, files.work_path, files.sorted_path, files.sorted_file);
}

}  // namespace korvel
