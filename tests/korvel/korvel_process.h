// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's end-to-end tests: the built KORVEL run in a directory, with COMSPEC unset unless the
// case sets it so that it finds the bundled command processor, and a command processor of a
// case's own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

namespace checker_testing {

inline testing_support::RunResult korvel(const std::string& directory,
                                         const std::vector<std::string>& arguments,
                                         testing_support::RunOptions options = {}) {
    options.directory = directory;
    if (options.environment.count("COMSPEC") == 0) options.environment["COMSPEC"] = std::nullopt;
    return testing_support::run(testing_support::executable("KORVEL"), arguments, options);
}

// A command processor of our own that runs a shell text, in the temporary directory.
inline std::string fake_comspec(const testing_support::TempDir& temporary,
                                const std::string& script) {
    std::string path = temporary / "fake-comspec.sh";
    testing_support::write_file(path, "#!/bin/sh\n" + script + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

}  // namespace checker_testing
