// SPDX-License-Identifier: BSD-2-Clause
// --version and --help on every program, and the same words meaning what they always meant
// anywhere but as the whole command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_machine.h"
#include "process.h"

namespace {

using testing_support::list_directory;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

using Arguments = std::vector<std::string>;
using Names = std::vector<std::string>;

// Starts the built programs as child processes and checks their status, their output and the files
// they leave. Each test makes its own temporary directory, and run_in starts the program there
// with a COMSPEC entry that holds no value. The first suites take --version or --help as the whole
// command line; the later tests put the same words beside other arguments, where each program must
// treat them as ordinary input.
RunResult run_in(const TempDir& directory, const std::string& program, const Arguments& arguments) {
    RunOptions options;
    options.directory = directory.path();
    options.environment["COMSPEC"] = std::nullopt;
    return testing_support::run(testing_support::executable(program), arguments, options);
}

// The parameter is the program's name, used both to find the executable and as the first word of
// the expected output.
class Version : public testing::TestWithParam<std::string> {};

TEST_P(Version, PrintsNameAndVersionAndEndsWithZero) {
    TempDir directory;
    RunResult result = run_in(directory, GetParam(), {"--version"});
    EXPECT_EQ(result.status, 0);
    // The adjacent literals and macros join into one literal before the + applies, so for SORT the
    // line is "SORT (", the package name, ") ", the version and a line end.
    EXPECT_BYTES(result.out, GetParam() + " (" PACKAGE_NAME ") " PACKAGE_VERSION "\n");
    EXPECT_BYTES(result.err, "");
    // An empty directory shows that the program stopped after answering; an ordinary KORVEL run,
    // for one, leaves KORVEL.OUT behind.
    EXPECT_EQ(list_directory(directory.path()), Names{});
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, Version,
                         testing::Values("KORVEL", "PARMEL", "TOLVERIN", "COMMAND", "SORT"),
                         [](const auto& info) { return info.param; });

// --help shows what the program's own way of asking shows, with the same status.
struct SameAnswer {
    const char* name;
    const char* program;
    Arguments asked;
    // May be empty: TOLVERIN shows its screen when it is started without arguments.
    Arguments own_way;
};

// GoogleTest finds this overload through the argument's type and prints the name in place of the
// struct's raw bytes.
void PrintTo(const SameAnswer& test, std::ostream* out) {
    *out << test.name;
}

class Help : public testing::TestWithParam<SameAnswer> {};

TEST_P(Help, ShowsTheHelpScreen) {
    const SameAnswer& test = GetParam();
    // With a directory for each run, neither sees the other's files, and the listing at the end
    // speaks for --help alone.
    TempDir asked_directory, own_directory;
    RunResult asked = run_in(asked_directory, test.program, test.asked);
    RunResult own = run_in(own_directory, test.program, test.own_way);
    // Without this floor, two runs that both printed nothing would compare equal and pass.
    EXPECT_GT(own.out.size(), 200u);
    EXPECT_BYTES(asked.out, own.out);
    EXPECT_EQ(asked.status, own.status);
    // With the equality above, this also holds the program's own way of asking to status 0.
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(list_directory(asked_directory.path()), Names{});
}

INSTANTIATE_TEST_SUITE_P(ScreenPrograms, Help,
                         testing::Values(SameAnswer{"Korvel", "KORVEL", {"--help"}, {"/?"}},
                                         SameAnswer{"Parmel", "PARMEL", {"--help"}, {"/?"}},
                                         SameAnswer{"Tolverin", "TOLVERIN", {"--help"}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* program;
    // Compared byte for byte, so a change to a helper's wording or line ends has to be made here
    // too.
    const char* usage;
};

void PrintTo(const UsageCase& test, std::ostream* out) {
    *out << test.program;
}

class Usage : public testing::TestWithParam<UsageCase> {};

// Help that was asked for goes to standard output with status 0; COMMAND's usage after a refused
// command line goes to standard error with status 1, as a later test checks.
TEST_P(Usage, HelpOfAHelperIsItsUsageOnStandardOutput) {
    TempDir directory;
    RunResult result = run_in(directory, GetParam().program, {"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_BYTES(result.out, GetParam().usage);
    EXPECT_BYTES(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, Usage,
    testing::Values(
        UsageCase{"COMMAND",
                  "usage: COMMAND /C command\nRuns one program with its arguments and the "
                  "redirections <, > and >>, without a shell.\n"},
        UsageCase{"SORT",
                  "usage: SORT [/R] [/+n] < input > output\nSorts the lines of standard input "
                  "to standard output, a to z taken as A to Z.\n  /R   reverse the order\n"
                  "  /+n  compare from column n\n"}),
    [](const auto& info) { return std::string(info.param.program); });

// Beside other arguments the words are what they were before: a file specification or name,
// TOLVERIN's unknown letter, an option SORT refuses, a command line COMMAND refuses.
TEST(AmongOtherArguments, KorvelSearchesThemAsFileSpecifications) {
    TempDir directory;
    // The two lines differ only in the case of one identifier, which gives the single discrepancy
    // expected below. The argument has no extension, yet it must find this file.
    write_file(directory / "--help.c", "int Name;\r\nint NAME;\r\n");
    RunResult result = run_in(directory, "KORVEL", {"/N", "--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("\n File --HELP.C -- 2 lines."), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\n-- Discrepancies found: 1. --"), std::string::npos);
    // KORVEL.OUT beside the input shows that a real search ran and not the help screen.
    EXPECT_EQ(list_directory(directory.path()), (Names{"--help.c", "KORVEL.OUT"}));
}

TEST(AmongOtherArguments, ParmelCopiesAFileOfThatName) {
    TempDir directory;
    write_file(directory / "--version", "one\r\ntwo\r\n");
    RunResult result = run_in(directory, "PARMEL", {"--version", "OUT.TXT"});
    EXPECT_EQ(result.status, 0);
    EXPECT_BYTES(result.out, "");
    // The two input lines come out joined by a blank, so the first argument was read as a file and
    // the second was taken as the output's name.
    EXPECT_BYTES(read_file(directory / "OUT.TXT"), "one two\r\n");
}

TEST(AmongOtherArguments, TolverinShowsItsHelpTextAsForAnyOtherLetter) {
    TempDir directory, plain_directory;
    RunResult result = run_in(directory, "TOLVERIN", {"--version", "S"});
    // The expected screen comes from a run with another letter, so this test needs no change when
    // the help text does.
    RunResult plain = run_in(plain_directory, "TOLVERIN", {"x"});
    EXPECT_EQ(result.status, plain.status);
    EXPECT_BYTES(result.out, plain.out);
    EXPECT_EQ(list_directory(directory.path()), Names{});
}

TEST(AmongOtherArguments, SortRefusesThemAsOptions) {
    TempDir directory;
    RunResult result = run_in(directory, "SORT", {"--version", "/R"});
    EXPECT_EQ(result.status, 1);
    EXPECT_BYTES(result.out, "");
    // The message must name the refused word, which ties the failure to --version and not to /R.
    EXPECT_NE(result.err.find("--version"), std::string::npos) << result.err;
}

TEST(AmongOtherArguments, CommandKeepsItsUsageAndItsProgramSearch) {
    TempDir directory;
    // A second argument is enough to turn --help from a request into a refused command line: only
    // the first line of the usage appears, and on standard error.
    RunResult refused = run_in(directory, "COMMAND", {"--help", "SORT"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_BYTES(refused.out, "");
    EXPECT_BYTES(refused.err, "usage: COMMAND /C command\n");
    // After /C the word is the name of a program to look for, so the answer is the failed search's
    // message and not a version.
    RunResult searched = run_in(directory, "COMMAND", {"/C", "--version"});
    EXPECT_EQ(searched.status, 1);
    EXPECT_BYTES(searched.err, "Bad command or file name\n");
}

}  // namespace
