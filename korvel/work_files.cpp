// SPDX-License-Identifier: BSD-2-Clause
// The work directory's files: their names and paths, their creation under the directory's lock,
// and what the end of a run keeps of them.
#include "work_files.h"

#include <utility>

#include "run_messages.h"

namespace korvel {

std::string work_directory(dos::Services& services, std::string_view given) {
    std::string directory(given);
    if (directory.empty()) {
        // Without a known current directory the names alone are used, which the host takes
        // relative to the current directory.
        if (std::optional<std::string> current = services.current_directory()) {
            directory.assign(*current);
        }
        if (directory.empty()) return directory;
    }
    if (directory.back() != '\\') directory += '\\';
    return directory;
}

RunEnd create_work_files(dos::Services& services, std::string_view directory, WorkFiles& files,
                         bool with_work_file) {
    files.survey_path.assign(directory).append(survey_name);
    files.work_path.assign(directory).append(work_name);
    files.sorted_path.assign(directory).append(sorted_name);
    files.spill_path.assign(directory).append(spill_name);
    files.sorted_spill_path.assign(directory).append(sorted_spill_name);
    // Taken before the first work file is emptied, so that a second run touches nothing. The
    // directory itself is locked where the host can, as no deletion of a file takes that away.
    dos::LockAttempt lock = services.lock_directory(directory);
    if (!lock.lock && !lock.in_use) lock = services.lock_file(files.work_path);
    if (lock.in_use) {
        services.standard_output().print("\n** Work directory %.*s is in use by another run **",
                                         static_cast<int>(directory.size()), directory.data());
        services.explain_failure();
        return 1;
    }
    files.lock = std::move(lock.lock);
    if (with_work_file) files.work_file = services.create_own_file(files.work_path, "w");
    if (with_work_file && !files.work_file)
        return could_not(services, Trouble::open_work, files.work_path);
    files.survey_file = services.create_own_file(files.survey_path, "w");
    if (!files.survey_file) return could_not(services, Trouble::open_output, files.survey_path);
    return std::nullopt;
}

int end_run(dos::Services& services, WorkFiles& files, int32_t discrepancy_count, bool failed,
            bool test_status) {
    if (discrepancy_count > 0) {
        services.standard_output().print("\n-- Full survey is in file %s --",
                                         files.survey_path.c_str());
    } else {
        files.survey_file.reset();
        services.remove(files.survey_path);
    }
    files.sorted_file.reset();
#if __STDC_HOSTED__
    services.remove_both(files.work_path, files.sorted_path);
#else
    services.remove(files.work_path);
    services.remove(files.sorted_path);
#endif
    if (failed) return 1;
    return test_status && discrepancy_count > 0 ? 2 : 0;
}

}  // namespace korvel
