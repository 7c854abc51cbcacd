// The sort step.
#include "sort_step.h"

namespace korvel {

std::string sort_command(std::string_view work_path, std::string_view sorted_path) {
    return "SORT < " + dos::quote_command_argument(work_path) + " > " +
           dos::quote_command_argument(sorted_path);
}

namespace {

RunEnd work_file_unopened(dos::Services& services, std::string_view path) {
    services.standard_output().print("\n** Could not open work file %.*s **",
                                     static_cast<int>(path.size()), path.data());
    services.explain_failure();
    return 1;
}

}  // namespace

RunEnd sort_file(dos::Services& services, std::string_view path, std::string_view sorted_path,
                 std::unique_ptr<dos::Stream>& sorted_file) {
    std::string command = sort_command(path, sorted_path);
    // Its name is cleared first: an earlier run's file goes, and anything else in its place (a
    // FIFO would hang the sort's output, another user's file would take it) fails the run here.
    if (!services.create_own_file(sorted_path, "w"))
        return work_file_unopened(services, sorted_path);
    services.remove(sorted_path);
    int result = services.run_command(command);
    if (result != 0) {
        services.standard_output().print("\n*** Error %d executing: %s",
                                         static_cast<int16_t>(result), command.c_str());
        services.explain_failure();
        return result;
    }
    sorted_file = services.open(sorted_path, "r");
    if (!sorted_file) return work_file_unopened(services, sorted_path);
    return std::nullopt;
}

RunEnd sort_work_file(dos::Services& services, WorkFiles& files) {
    return sort_file(services, files.work_path, files.sorted_path, files.sorted_file);
}

RunEnd sorted_read_error(dos::Services& services, const dos::Stream& sorted_file,
                         std::string_view sorted_path) {
    if (!sorted_file.read_failed()) return std::nullopt;
    services.standard_output().print("\n** Could not read input file %.*s **",
                                     static_cast<int>(sorted_path.size()), sorted_path.data());
    services.explain_failure();
    return 1;
}

}  // namespace korvel
