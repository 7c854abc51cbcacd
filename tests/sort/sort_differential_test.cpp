// SPDX-License-Identifier: BSD-2-Clause
// SORT against the host's own sort in the C locale with case folding, on random inputs with LF
// line ends (where the two must agree byte for byte): plain, reversed, from a column, within
// the default budget and a tiny one, and one input large enough for several workers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "fake_machine.h"
#include "process.h"
#include "sort_reference.h"

namespace {

using namespace std::string_literals;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

using Arguments = std::vector<std::string>;

std::string host_sort() {
    for (const char* path : {"/usr/bin/sort", "/bin/sort"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "";
}

struct Shape {
    std::string alphabet;
    size_t most_lines;
    size_t longest_line;
};

// Alphabets that make folding, prefixes, NULs and high bytes decide; no CR, which the host's
// sort would count as part of the line.
const std::vector<Shape> shapes = {
    {"aAbB", 3000, 6},
    {"abcABC_ \0\x80\xe1z{Z[`@"s, 2000, 40},
    {"aA", 500, 300},
    {"xX0 ", 4000, 20},
};

std::string random_input(unsigned seed) {
    std::mt19937 random(seed);
    const Shape& shape = shapes[seed % shapes.size()];
    std::string all_bytes;
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != '\n' && byte != '\r') all_bytes += static_cast<char>(byte);
    }
    const std::string& alphabet = seed % 5 == 4 ? all_bytes : shape.alphabet;
    size_t lines = random() % (shape.most_lines + 1);
    std::string input;
    for (size_t line = 0; line < lines; ++line) {
        size_t length = random() % (shape.longest_line + 1);
        if (random() % 4 == 0) length = std::min<size_t>(length, 9);  // around the first word
        for (size_t index = 0; index < length; ++index) {
            input += alphabet[random() % alphabet.size()];
        }
        input += '\n';
    }
    if (!input.empty() && random() % 3 == 0) input.pop_back();
    return input;
}

struct Variant {
    Arguments ours;
    Arguments host;
};

void expect_same_as_host(const std::string& input, const Variant& variant,
                         const std::map<std::string, std::optional<std::string>>& environment,
                         const std::string& label) {
    RunOptions options;
    options.input = input;
    options.environment = environment;
    options.environment["LC_ALL"] = "C";
    RunResult ours = run(testing_support::executable("SORT"), variant.ours, options);
    RunResult host = run(host_sort(), variant.host, options);
    ASSERT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(ours.status, 0) << label << ": " << ours.err;
    EXPECT_BYTES(ours.out, host.out) << label;
}

TEST(SortDifferential, AgreesWithTheHostSortOnRandomInputs) {
    if (host_sort().empty()) GTEST_SKIP() << "no host sort";
    TempDir temporary;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::string input = random_input(seed);
        size_t column = 1 + seed % 7;
        std::vector<Variant> variants = {
            {{}, {"-f"}},
            {{"/R"}, {"-f", "-r"}},
            {{"/+" + std::to_string(column)}, {"-f", "-k1." + std::to_string(column)}},
        };
        for (const Variant& variant : variants) {
            for (const char* budget : {"64M", "64K"}) {
                std::string label = "seed " + std::to_string(seed) + " " +
                                    (variant.ours.empty() ? "" : variant.ours[0]) + " " + budget;
                expect_same_as_host(input, variant,
                                    {{"SORTMEM", budget}, {"TMPDIR", temporary.path()}}, label);
            }
        }
    }
}

TEST(SortDifferential, AgreesWithTheHostSortWhenManyWorkersShareTheRuns) {
    if (host_sort().empty()) GTEST_SKIP() << "no host sort";
    // Over a million short lines: the runs of a 4 MiB budget are large enough to be sorted
    // and written by several workers, and there are several of them to merge.
    std::mt19937 random(99);
    std::string input;
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_ ";
    while (input.size() < 12'000'000) {
        size_t length = 1 + random() % 12;
        for (size_t index = 0; index < length; ++index) {
            input += alphabet[random() % alphabet.size()];
        }
        input += '\n';
    }
    TempDir temporary;
    for (const Variant& variant : {Variant{{}, {"-f"}}, Variant{{"/R"}, {"-f", "-r"}}}) {
        expect_same_as_host(input, variant, {{"SORTMEM", "4M"}, {"TMPDIR", temporary.path()}},
                            "large " + (variant.ours.empty() ? "" : variant.ours[0]));
    }
}

// The oracle itself must hold to the host's sort where both apply, or the tiny-budget test
// would prove nothing.
TEST(SortDifferential, TheTestsOracleAgreesWithTheHostSort) {
    if (host_sort().empty()) GTEST_SKIP() << "no host sort";
    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::string input = random_input(seed);
        RunOptions options;
        options.input = input;
        options.environment["LC_ALL"] = "C";
        RunResult host = run(host_sort(), {"-f"}, options);
        EXPECT_TRUE(sort_reference::sorted(input) == host.out) << "seed " << seed;
    }
}

}  // namespace
