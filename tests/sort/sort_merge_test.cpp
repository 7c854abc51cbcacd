// SPDX-License-Identifier: BSD-2-Clause
// The built SORT with tiny budgets, which force many runs, merge passes and merges shared out by
// key range, against the same input sorted in one run in memory: to a pipe, to a file (where the
// ranges are written at their places), to a file at an offset with more output after it, and to
// a file opened for appending; to a file that may not grow past a size; and from an input file,
// whose first run takes half the memory, against the same input from a pipe.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <random>

#include "bytes.h"
#include "fake_machine.h"
#include "process.h"

namespace {

using namespace std::string_literals;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

using Arguments = std::vector<std::string>;

// About 2.5 MB: more than two key ranges' worth, and hundreds of runs at the smallest budget.
constexpr size_t input_size = 2'500'000;

struct MergeShape {
    const char* name;
    std::string alphabet;
    std::string prefix;   // in front of every line
    size_t most_length;   // of the rest
    size_t distinct;      // 0: every line random; else drawn from this many
    unsigned long_lines;  // one line in this many is 5 to 200 KB long (0: none)
};

std::string make_input(const MergeShape& shape, unsigned seed) {
    std::mt19937 random(seed);
    auto random_line = [&] {
        size_t length = random() % (shape.most_length + 1);
        if (shape.long_lines != 0 && random() % shape.long_lines == 0) {
            length = 5000 + random() % 200000;
        }
        std::string text = shape.prefix;
        for (size_t index = 0; index < length; ++index) {
            text += shape.alphabet[random() % shape.alphabet.size()];
        }
        return text + (random() % 3 == 0 ? "\r\n" : "\n");
    };
    std::vector<std::string> pool;
    for (size_t index = 0; index < shape.distinct; ++index) pool.push_back(random_line());
    std::string input;
    while (input.size() < input_size) {
        input += pool.empty() ? random_line() : pool[random() % pool.size()];
    }
    return input;
}

const std::vector<MergeShape> shapes = {
    {"words", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_ \0\xe1"s, "", 14, 0, 0},
    {"common prefix", "aAbBzZ", "all the lines begin with forty bytes ...", 10, 0, 0},
    {"16 distinct lines", "xyzXYZ", "", 40, 16, 0},
    {"long lines", "aAbB", "", 60, 0, 40},
};

class SortMerge : public testing::Test {
protected:
    RunResult sort(const Arguments& arguments, const std::string& input, const char* budget,
                   const std::optional<std::string>& output_file = std::nullopt) {
        RunOptions options;
        options.input = input;
        options.environment = {{"SORTMEM", budget}, {"TMPDIR", temporary_.path()}};
        options.output_file = output_file;
        return run(testing_support::executable("SORT"), arguments, options);
    }

    TempDir temporary_;
};

TEST_F(SortMerge, TinyBudgetsGiveTheOrderOfOneRunInMemory) {
    unsigned seed = 0;
    for (const MergeShape& shape : shapes) {
        std::string input = make_input(shape, ++seed);
        for (const Arguments& arguments : {Arguments{}, Arguments{"/R"}, Arguments{"/+3"}}) {
            std::string label =
                std::string(shape.name) + " " + (arguments.empty() ? "" : arguments[0]);
            RunResult whole = sort(arguments, input, "1G");
            ASSERT_EQ(whole.status, 0) << label << ": " << whole.err;
            ASSERT_EQ(whole.out.size(), input.size() + (input.back() == '\n' ? 0 : 1));
            for (const char* budget : {"64K", "1M"}) {
                RunResult piped = sort(arguments, input, budget);
                EXPECT_EQ(piped.status, 0) << label << " " << budget << ": " << piped.err;
                EXPECT_BYTES(piped.out, whole.out) << label << " " << budget << " to a pipe";
                std::string file = (temporary_ / "out");
                RunResult placed = sort(arguments, input, budget, file);
                std::string written = testing_support::read_file(file);
                EXPECT_EQ(placed.status, 0) << label << " " << budget << ": " << placed.err;
                EXPECT_BYTES(written, whole.out) << label << " " << budget << " to a file";
                std::remove(file.c_str());
            }
        }
    }
    EXPECT_EQ(testing_support::list_directory(temporary_.path()), Arguments{});
}

// A file larger than the budget is read into half the memory from its first run on, a pipe
// into the whole of it: the order is the same.
TEST_F(SortMerge, AnInputFileGivesTheOrderOfTheSameInputFromAPipe) {
    unsigned seed = 20;
    for (const MergeShape& shape : shapes) {
        std::string input = make_input(shape, ++seed);
        testing_support::write_file((temporary_ / "IN.TXT"), input);
        for (const Arguments& arguments : {Arguments{}, Arguments{"/R"}}) {
            for (const char* budget : {"64K", "1M"}) {
                std::string label = std::string(shape.name) + " " +
                                    (arguments.empty() ? "" : arguments[0]) + " " + budget;
                RunResult piped = sort(arguments, input, budget);
                ASSERT_EQ(piped.status, 0) << label << ": " << piped.err;
                RunOptions options;
                options.environment = {{"SORTMEM", budget},
                                       {"TMPDIR", temporary_.path()},
                                       {"SORT_PROGRAM", testing_support::executable("SORT")},
                                       {"SORT_INPUT", temporary_ / "IN.TXT"},
                                       {"SORT_OPTION", arguments.empty() ? "" : arguments[0]}};
                RunResult from_file = run(
                    "/bin/sh", {"-c", "\"$SORT_PROGRAM\" $SORT_OPTION < \"$SORT_INPUT\""}, options);
                EXPECT_EQ(from_file.status, 0) << label << ": " << from_file.err;
                EXPECT_BYTES(from_file.out, piped.out) << label;
            }
        }
    }
    std::remove((temporary_ / "IN.TXT").c_str());
    EXPECT_EQ(testing_support::list_directory(temporary_.path()), Arguments{});
}

TEST_F(SortMerge, EveryKeyEmptyGivesTheOrderOfTheWholeLines) {
    std::string input = make_input(shapes[0], 9);
    RunResult whole = sort({"/+1000"}, input, "1G");
    RunResult merged = sort({"/+1000"}, input, "64K");
    RunResult plain = sort({}, input, "1G");
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_BYTES(merged.out, whole.out);
    // No key: the order is that of the raw lines, which only differs from the folded one
    // where lines differ in case alone.
    EXPECT_EQ(merged.out.size(), plain.out.size());
    EXPECT_FALSE(merged.out == plain.out);
}

// Output that does not start at the beginning of the file: after what the shell wrote first,
// and with the shell's next write after SORT's last line; and a file opened for appending.
TEST_F(SortMerge, OutputGoesWhereTheFilePositionIs) {
    std::string input = make_input(shapes[1], 5);
    RunResult whole = sort({}, input, "1G");
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string file = (temporary_ / "out");
    RunOptions options;
    options.input = input;
    options.environment = {{"SORTMEM", "64K"},
                           {"TMPDIR", temporary_.path()},
                           {"SORT_PROGRAM", testing_support::executable("SORT")}};
    options.output_file = file;
    RunResult shell =
        run("/bin/sh", {"-c", "printf 'before\\n'; \"$SORT_PROGRAM\"; printf 'after\\n'"}, options);
    EXPECT_EQ(shell.status, 0) << shell.err;
    std::string expected = "before\n" + whole.out + "after\n";
    std::string written = testing_support::read_file(file);
    EXPECT_BYTES(written, expected);

    testing_support::write_file((temporary_ / "IN.TXT"), input);
    testing_support::write_file((temporary_ / "OUT.TXT"), "kept\n");
    RunOptions in_directory;
    in_directory.directory = temporary_.path();
    in_directory.environment = {{"SORTMEM", "64K"}, {"TMPDIR", temporary_.path()}};
    RunResult appended = run(testing_support::executable("COMMAND"),
                             {"/C", "SORT < IN.TXT >> OUT.TXT"}, in_directory);
    EXPECT_EQ(appended.status, 0) << appended.err;
    expected = "kept\n" + whole.out;
    written = testing_support::read_file((temporary_ / "OUT.TXT"));
    EXPECT_BYTES(written, expected);
}

// A file that may grow no further than a limit below the output's size: SORT ends with the
// write's message, and the file holds a beginning of the order, however the ranges written side
// by side met the limit. The temporary runs, front-coded, stay under it.
TEST_F(SortMerge, AFailedWriteLeavesABeginningOfTheOrder) {
    std::string input = make_input(shapes[1], 7);
    RunResult whole = sort({}, input, "1G");
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string file = (temporary_ / "out");
    for (unsigned long limit : {1'000'000UL, 2'000'000UL}) {
        RunOptions options;
        options.input = input;
        options.environment = {{"SORTMEM", "1M"},
                               {"TMPDIR", temporary_.path()},
                               {"SORT_PROGRAM", testing_support::executable("SORT")}};
        options.output_file = file;
        options.limits[RLIMIT_FSIZE] = limit;
        // Ignored, the signal of a write past the limit leaves SORT to see the write fail.
        RunResult limited = run("/bin/sh", {"-c", "trap '' XFSZ; exec \"$SORT_PROGRAM\""}, options);
        EXPECT_EQ(limited.status, 1) << limit;
        EXPECT_NE(limited.err.find("SORT: cannot write the output: File too large"),
                  std::string::npos)
            << limited.err;
        std::string written = testing_support::read_file(file);
        EXPECT_LE(written.size(), limit);
        EXPECT_BYTES(written, whole.out.substr(0, written.size())) << limit;
        std::remove(file.c_str());
    }
    EXPECT_EQ(testing_support::list_directory(temporary_.path()), Arguments{});
}

}  // namespace
