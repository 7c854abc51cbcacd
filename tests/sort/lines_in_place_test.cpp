// SPDX-License-Identifier: BSD-2-Clause
// Long lines sorted where they lie in the input file, against the plain way of SORT's order: the
// ends a last line is given, CR LF among LF, keys from a column and past the lines' ends, both
// directions; and the inputs it must leave to the runs, with the file where it started.
#include "lines_in_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "process.h"
#include "sort_reference.h"

namespace {

using sort_filter::InPlace;
using sort_filter::LineOrder;

constexpr size_t arena_size = 64 << 10;  // lines of 16 bytes and more on average sort in place

struct Outcome {
    InPlace result;
    std::string out;
    std::string error;
    off_t input_position;
};

class LinesInPlace : public testing::Test {
protected:
    // Sorts text written after a few bytes the input has already passed, as a shell's file
    // position may stand.
    Outcome sort(const std::string& text, const LineOrder& order, const std::string& output = "") {
        std::string skipped = "skip\n";
        testing_support::write_file(temporary_ / "in", skipped + text);
        std::string out_path = output.empty() ? temporary_ / "out" : output;
        int input = open((temporary_ / "in").c_str(), O_RDONLY);
        int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(input, 0);
        EXPECT_GE(out_fd, 0);
        EXPECT_EQ(lseek(input, static_cast<off_t>(skipped.size()), SEEK_SET),
                  static_cast<off_t>(skipped.size()));
        std::vector<uint8_t> arena(arena_size);
        std::vector<uint8_t> buffer(4096);
        Outcome outcome;
        {
            sort_filter::BlockWriter writer(out_fd, buffer.data(), buffer.size(), "the output");
            outcome.result = sort_filter::sort_in_place(input, arena, order, writer, outcome.error);
        }
        outcome.input_position = lseek(input, 0, SEEK_CUR) - static_cast<off_t>(skipped.size());
        close(input);
        close(out_fd);
        if (output.empty()) outcome.out = testing_support::read_file(out_path);
        return outcome;
    }

    testing_support::TempDir temporary_;
};

std::string expected(const std::string& text, const LineOrder& order) {
    return sort_reference::sorted_text(sort_reference::lines_of(text), order.key_column,
                                       order.descending);
}

std::string random_line(std::mt19937& random, const std::string& alphabet, size_t most) {
    std::string line;
    for (size_t length = random() % (most + 1); line.size() < length;) {
        line += alphabet[random() % alphabet.size()];
    }
    return line;
}

TEST_F(LinesInPlace, LineEndsAsTheRunsGiveThem) {
    std::string long_a(300, 'a');
    std::string long_b(300, 'B');
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"last line without an end, LF input", long_b + "\n" + long_a},
        {"last line without an end after CR LF", long_b + "\r\n" + long_a + "\n" + long_a + "x"},
        {"a CR at the very end", long_b + "\n" + long_a + "\r"},
        {"a lone CR as the last line", long_b + "\n" + long_a + "\n\r"},
        {"equal lines but for the end", long_a + "\r\n" + long_a + "\n" + long_b + "\n"},
        {"empty lines among long ones", long_b + "\n\n" + long_a + "\r\n\r\n"},
        {"a CR inside a line", long_b + "\rB\n" + long_a + "\r\r\n"},
        // The first read, a quarter of the arena, ends between the CR and the LF.
        {"a CR LF split between reads", std::string(arena_size / 4 - 1, 'c') + "\r\n" + long_a},
    };
    for (const Case& test : cases) {
        for (LineOrder order : {LineOrder{0, false}, LineOrder{0, true}, LineOrder{299, false}}) {
            Outcome outcome = sort(test.text, order);
            ASSERT_EQ(outcome.result, InPlace::sorted) << test.name << ": " << outcome.error;
            EXPECT_BYTES(outcome.out, expected(test.text, order)) << test.name;
        }
    }
}

TEST_F(LinesInPlace, RandomLongLinesInTheOrderOfThePlainWay) {
    std::mt19937 random(7);
    const std::vector<std::string> alphabets = {"aAbB", "abcXYZ _\r",
                                                std::string("\0\xff\x7fzZ", 5)};
    for (int round = 0; round < 60; ++round) {
        const std::string& alphabet = alphabets[round % alphabets.size()];
        std::string prefix = random_line(random, alphabet, round % 2 == 0 ? 0 : 40);
        std::string text;
        for (size_t lines = 20 + random() % 200; lines-- > 0;) {
            text += prefix + random_line(random, alphabet, 120) + (random() % 4 ? "\n" : "\r\n");
        }
        if (round % 5 == 0) text.pop_back();
        LineOrder order{random() % 3 == 0 ? random() % 60 : 0, random() % 2 == 0};
        Outcome outcome = sort(text, order);
        ASSERT_EQ(outcome.result, InPlace::sorted) << "round " << round << ": " << outcome.error;
        EXPECT_BYTES(outcome.out, expected(text, order)) << "round " << round;
    }
}

// Each of these is better sorted in runs in memory; the input is left where it started, and
// nothing is written.
TEST_F(LinesInPlace, DeclinesWhatTheRunsSortBetter) {
    std::mt19937 random(3);
    std::string short_lines;
    while (short_lines.size() < 200000) short_lines += random_line(random, "abc", 8) + "\n";
    std::string identical;
    for (int copy = 0; copy < 200; ++copy) identical += std::string(2000, 'q') + "\n";
    std::string too_many;  // long enough on average, but more entries than the arena holds
    for (int line = 0; line < 4000; ++line) too_many += random_line(random, "xyz", 60) + "\n";
    struct Case {
        const char* name;
        std::string text;
    };
    for (const Case& test : {Case{"short lines", short_lines}, Case{"identical lines", identical},
                             Case{"too many lines", too_many}}) {
        Outcome outcome = sort(test.text, LineOrder{});
        EXPECT_EQ(outcome.result, InPlace::declined) << test.name;
        EXPECT_EQ(outcome.input_position, 0) << test.name;
        EXPECT_EQ(outcome.out, "") << test.name;
    }
}

TEST_F(LinesInPlace, AFailedWriteFails) {
    std::string text = std::string(500, 'b') + "\n" + std::string(500, 'a') + "\n";
    Outcome outcome = sort(text, LineOrder{}, "/dev/full");
    EXPECT_EQ(outcome.result, InPlace::failed);
    EXPECT_EQ(outcome.error, "cannot write the output: No space left on device");
}

}  // namespace
