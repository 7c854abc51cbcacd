// SPDX-License-Identifier: BSD-2-Clause
// End-to-end support: a fresh temporary directory, running a built executable in it with
// given arguments, environment and input, and reading back what it left.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under TMPDIR, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
};

struct RunOptions {
    std::string directory;  // working directory ("" = current)
    std::string input;      // standard input
    std::map<std::string, std::optional<std::string>> environment;  // set, or unset with nullopt
    std::optional<std::string> output_file;  // standard output to this file instead of a pipe
    bool error_to_output = false;            // standard error into standard output's file or pipe
    int timeout_seconds = 60;                // killed (status 128 + 9) after this
    // Resource limits (RLIMIT_*, soft and hard alike) set in the child before it starts.
    std::map<int, unsigned long> limits;
};

// Runs program (a path) with the arguments; the environment is this process's, changed by
// options.environment.
RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options = {});

// The executable of that name in the build's bin directory.
std::string executable(const std::string& name);

// The DOS form of a host path on drive C:, which is the host root (symbolic links resolved).
std::string dos_path(const std::string& host);

std::string read_file(const std::string& path);  // "" when missing
bool file_exists(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// Names in a directory (no "." or ".."), sorted.
std::vector<std::string> list_directory(const std::string& path);

}  // namespace testing_support
