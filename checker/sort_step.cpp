// The sort step and the end step.
#include "sort_step.h"

namespace korvel {

namespace {

std::string command_path(std::string_view path) {
    if (path.find_first_of(" \"<>|") == std::string_view::npos) return std::string(path);
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

}  // namespace

std::string sort_command(std::string_view work_path, std::string_view sorted_path) {
    return "SORT < " + command_path(work_path) + " > " + command_path(sorted_path);
}

RunEnd sort_work_file(dos::Services& services, WorkFiles& files) {
    std::string command = sort_command(files.work_path, files.sorted_path);
    int result = services.run_command(command);
    if (result != 0) {
        services.standard_output().print("\n*** Error %d executing: %s",
                                         static_cast<int16_t>(result), command.c_str());
        services.explain_failure();
        return result;
    }
    files.sorted_file = services.open(files.sorted_path, "r");
    if (!files.sorted_file) {
        services.standard_output().print("\n** Could not open work file %s **",
                                         files.sorted_path.c_str());
        services.explain_failure();
        return 1;
    }
    return std::nullopt;
}

RunEnd sorted_file_read_error(dos::Services& services, const WorkFiles& files) {
    if (!files.sorted_file->read_failed()) return std::nullopt;
    services.standard_output().print("\n** Could not read input file %s **",
                                     files.sorted_path.c_str());
    services.explain_failure();
    return 1;
}

int end_run(dos::Services& services, WorkFiles& files, int32_t discrepancy_count,
            bool source_failed) {
    if (discrepancy_count > 0) {
        services.standard_output().print("\n-- Full survey is in file %s --",
                                         files.survey_path.c_str());
    } else {
        files.survey_file.reset();
        services.remove(files.survey_path);
    }
    files.sorted_file.reset();
    services.remove(files.work_path);
    services.remove(files.sorted_path);
    return source_failed ? 1 : 0;
}

}  // namespace korvel
