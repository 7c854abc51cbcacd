// SPDX-License-Identifier: BSD-2-Clause
// Runs formed in a small arena from lines longer than it: after a long line is copied out, what
// is left of the last read must still leave room for an entry, or no run can ever be formed.
// And in arenas of every size, every line found once, wherever the arena fills among the
// 64-byte blocks that lines are found in.
#include "run_forming.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "process.h"

namespace {

using sort_filter::BlockWriter;
using sort_filter::Fill;
using sort_filter::LineOrder;
using sort_filter::RunFormer;

constexpr size_t capacity = 256;

TEST(RunForming, EveryLineComesOutWhateverWhereALongLineEnds) {
    testing_support::TempDir temporary;
    // Long lines ending at every place of the reads that copy them out, each followed by short
    // lines that the bytes left of its last read hold.
    for (size_t length = 1; length <= 3 * capacity; ++length) {
        std::string short_lines;
        for (int line = 0; line < 200; ++line) short_lines += "ab\n";
        std::string input = std::string(length, 'x') + "\n" + short_lines;
        testing_support::write_file(temporary / "in", input);
        int in = open((temporary / "in").c_str(), O_RDONLY);
        int out = open((temporary / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        alignas(16) uint8_t arena[capacity];
        uint8_t buffer[4096];
        LineOrder order{};
        RunFormer former(arena, capacity, order);
        BlockWriter writer(out, buffer, sizeof buffer, "output");
        size_t lines = 0;
        bool ended = false;
        for (int step = 0; step < 1000 && !ended; ++step) {
            Fill fill = former.fill(in);
            ASSERT_NE(fill, Fill::failed);
            if (fill == Fill::long_line) {
                ASSERT_TRUE(former.copy_long_line(in, writer));
                ++lines;
                continue;
            }
            ASSERT_TRUE(fill == Fill::end || !former.entries().empty()) << length;
            lines += former.entries().size();
            ASSERT_TRUE(sort_filter::write_run(former.entries(), former.data(), false, writer));
            if (fill == Fill::end) ended = true;
            former.carry();
        }
        ASSERT_TRUE(writer.flush());
        close(in);
        close(out);
        EXPECT_TRUE(ended) << length;
        EXPECT_EQ(lines, 201u) << length;
        EXPECT_EQ(testing_support::read_file(temporary / "out").size(), input.size()) << length;
    }
}

TEST(RunForming, ArenasOfEverySizeGiveEveryLineOnceInItsOrder) {
    testing_support::TempDir temporary;
    // Lines of 0 to 150 bytes, a few ending in CR LF, so that line feeds fall at every place of
    // a block and the arena fills at every place too.
    std::string input;
    for (size_t line = 0; line < 600; ++line) {
        input += std::string((line * 37) % 151, static_cast<char>('a' + line % 26));
        input += line % 7 == 3 ? "\r\n" : "\n";
    }
    testing_support::write_file(temporary / "in", input);
    for (size_t size = 96; size <= 1024; size += 16) {
        int in = open((temporary / "in").c_str(), O_RDONLY);
        int out = open((temporary / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        alignas(16) uint8_t arena[1024];
        uint8_t buffer[4096];
        LineOrder order{};
        RunFormer former(arena, size, order);
        BlockWriter writer(out, buffer, sizeof buffer, "output");
        bool ended = false;
        for (int step = 0; step < 10000 && !ended; ++step) {
            Fill fill = former.fill(in);
            ASSERT_NE(fill, Fill::failed);
            if (fill == Fill::long_line) {
                ASSERT_TRUE(former.copy_long_line(in, writer));
                continue;
            }
            // The newest entry comes first: turned about, the lines as they were read.
            ASSERT_TRUE(sort_filter::write_run(former.entries(), former.data(), true, writer));
            ended = fill == Fill::end;
            former.carry();
        }
        ASSERT_TRUE(writer.flush());
        close(in);
        close(out);
        EXPECT_TRUE(ended) << size;
        EXPECT_EQ(testing_support::read_file(temporary / "out"), input) << size;
    }
}

}  // namespace
