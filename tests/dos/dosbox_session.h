// SPDX-License-Identifier: BSD-2-Clause
// DOSBox as a test machine: a fresh temporary directory is its drive C:, the DOS build's
// programs are in C:\BIN, and every queued command runs in one session through a batch file,
// its standard output and exit status read back afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace dos_testing {

// Why the DOS programs cannot be run here (no DOSBox, no DOS build), or nothing.
std::optional<std::string> unavailable();

struct DosResult {
    std::string out;  // standard output as the command left it in its redirected file
    int status = -1;  // the exit status, as IF ERRORLEVEL sees it
};

class DosBox {
public:
    struct Settings {
        bool extended_memory = true;
        int timeout_seconds = 240;
    };
    DosBox();
    explicit DosBox(const Settings& settings);

    // The host path of a file on drive C: ("SUB\A.TXT").
    std::string host(const std::string& dos_path) const;
    // Writes a file on drive C:, making its directories.
    void write(const std::string& dos_path, const std::string& bytes) const;
    std::string read(const std::string& dos_path) const;

    // Queues command_line to run in directory (on C:, "" for the root) with standard output
    // redirected unless keep_output_on_screen; returns the index of its result. A line_after
    // runs at once after the command, still in its directory.
    size_t add(const std::string& directory, const std::string& command_line,
               bool keep_output_on_screen = false, const std::string& line_after = "");
    // Queues a batch line as it is, without result.
    void add_line(const std::string& line);
    // Runs everything queued in one session; false when DOSBox did not finish in time.
    bool run();
    const DosResult& result(size_t index) const { return results_[index]; }

private:
    Settings settings_;
    testing_support::TempDir drive_;
    std::vector<std::string> batch_;
    std::vector<DosResult> results_;
};

// LF line ends turned into CR LF, as DOS standard output writes text.
std::string dos_text(const std::string& text);

// The host's KORVEL, PARMEL and TOLVERIN run over drive C: mapped to directory, as the DOS
// programs ran over DOSBox's drive C:.
testing_support::RunResult run_posix(const std::string& program,
                                     const std::vector<std::string>& arguments,
                                     const std::string& drive_c, const std::string& directory,
                                     testing_support::RunOptions options = {});

}  // namespace dos_testing

// Skips a test where DOSBox or the DOS programs are not to be had, saying why.
#define SKIP_WITHOUT_DOSBOX() \
    if (std::optional<std::string> reason = dos_testing::unavailable()) GTEST_SKIP() << *reason
