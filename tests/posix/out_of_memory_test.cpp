// SPDX-License-Identifier: BSD-2-Clause
// All five programs under a small address-space limit (ulimit -v): memory running out ends a
// program with its memory message and status 1, never with an abort.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "process.h"

namespace {

using testing_support::executable;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::visible;
using testing_support::write_file;

// An address-space limit does not work with the sanitizers' shadow memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool limits_work = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool limits_work = false;
#else
constexpr bool limits_work = true;
#endif
#else
constexpr bool limits_work = true;
#endif

constexpr int kibibyte = 1024;
// The shell that sets the limit execs the program, which a dynamic loader refused for lack of
// memory ends with this status.
constexpr int not_loaded = 127;

RunResult run_limited(int limit_kib, const std::string& program,
                      const std::vector<std::string>& arguments, const RunOptions& options) {
    std::vector<std::string> shell_arguments{
        "-c", "ulimit -v " + std::to_string(limit_kib) + " && exec \"$0\" \"$@\"", program};
    shell_arguments.insert(shell_arguments.end(), arguments.begin(), arguments.end());
    return testing_support::run("/bin/sh", shell_arguments, options);
}

struct Program {
    std::string name;
    std::vector<std::string> arguments;
    std::string input;
};

// From the least memory a program loads with to more than it needs: whatever the limit, the
// program ends by itself with a status of its own; where the limit stops it, it says so.
TEST(OutOfMemory, NoProgramAbortsAtAnyLimit) {
    if (!limits_work) GTEST_SKIP() << "address-space limits do not work with the sanitizers";
    TempDir directory;
    write_file(directory / "A.C", "int Value, value;\n");
    write_file(directory / "in.txt", "one\r\ntwo\r\n\r\nthree\r\n");
    const Program programs[] = {
        {"KORVEL", {"A.C"}, ""}, {"PARMEL", {"in.txt", "out.txt"}, ""}, {"TOLVERIN", {"S"}, ""},
        {"SORT", {}, "b\na\n"},  {"COMMAND", {"/C", "SORT"}, "b\na\n"},
    };
    for (const Program& program : programs) {
        int told = 0;
        for (int limit = 4 * kibibyte; limit <= 24 * kibibyte; limit += 128) {
            RunOptions options;
            options.directory = directory.path();
            options.input = program.input;
            options.environment["COMSPEC"] = std::nullopt;
            options.environment["SORTMEM"] = "1M";
            RunResult result =
                run_limited(limit, executable(program.name), program.arguments, options);
            SCOPED_TRACE(program.name + " at " + std::to_string(limit) + " KiB");
            if (result.status == not_loaded) continue;
            EXPECT_LT(result.status, 128) << visible(result.err);
            EXPECT_EQ(result.err.find("terminate"), std::string::npos) << visible(result.err);
            if (result.err.find(program.name + ": out of memory\n") != std::string::npos) {
                EXPECT_EQ(result.status, 1);
                ++told;
            }
        }
        RecordProperty(program.name + "_limits_told", told);
    }
}

// The sorted work file holds one line longer than the limit: the line buffer cannot grow.
TEST(OutOfMemory, KorvelShowsItsMemoryMessage) {
    if (!limits_work) GTEST_SKIP() << "address-space limits do not work with the sanitizers";
    TempDir directory;
    write_file(directory / "A.C", "int Value, value;\n");
    std::string comspec = directory / "comspec.sh";
    write_file(comspec, "#!/bin/sh\nhead -c 50000000 /dev/zero | tr '\\0' A > KORVEL.WK2\n");
    std::filesystem::permissions(comspec, std::filesystem::perms::owner_all);
    RunOptions options;
    options.directory = directory.path();
    options.environment["COMSPEC"] = comspec;
    RunResult result = run_limited(32 * kibibyte, executable("KORVEL"), {"A.C"}, options);
    EXPECT_BYTES(result.out,
                 std::string("\nTotal files: 1. Total lines: 1.\n*** Insufficient memory ***"));
    EXPECT_EQ(result.err, "KORVEL: out of memory\n");
    EXPECT_EQ(result.status, 1);
}

}  // namespace
