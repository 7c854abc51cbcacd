// SPDX-License-Identifier: BSD-2-Clause
// The lines of a work file read in binary give what a text-mode read gives: every CR dropped,
// the text ended at its first 1Ah, a last line without a line end left out; whatever the blocks.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "line_reader.h"
#include "stream.h"

namespace {

std::vector<std::string> lines_of(const std::string& bytes, const char* mode, size_t block_size) {
    dos::OpenMode parsed;
    EXPECT_TRUE(dos::parse_open_mode(mode, parsed));
    dos::Stream stream(std::make_unique<testing_support::StringReader>(bytes), parsed, block_size);
    korvel::LineReader reader;
    std::string_view line;
    std::vector<std::string> lines;
    while (korvel::read_text_line(stream, reader, line)) lines.emplace_back(line);
    return lines;
}

TEST(TextLines, BinaryReadGivesTheTextModeLines) {
    const std::vector<std::string> texts = {
        "",
        "a\r\nbc\r\n",
        "a\nbc\n",
        "a\rb\r\n\r\rc\n",
        "\r\n\r\n\n\r",
        "one\r\ntwo\x1A"
        "three\r\n",
        "\x1A\r\n",
        "no line end",
        "last\r\nwithout\r",
        std::string(100, 'x') + "\r\n" + std::string(17, 'y') + "\r\r\n" + std::string(33, 'z'),
        std::string(40, 'q') + "\r" + std::string(40, 'r') + "\n",
    };
    for (const std::string& text : texts) {
        for (size_t block : {1, 2, 3, 15, 16, 17, 64, 4096}) {
            EXPECT_EQ(lines_of(text, "rb", block), lines_of(text, "r", 4096))
                << "block " << block << " text " << text;
        }
    }
    EXPECT_EQ(lines_of("a\r\nbc\r\n", "rb", 4), (std::vector<std::string>{"a", "bc"}));
    std::mt19937 random(3);
    const char bytes[] = {'a', 'b', '\r', '\n', '\r', '\n', ' ', '\0', '\xE9', '\x1A'};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        size_t size = random() % 300;
        size_t kinds = round % 4 == 0 ? 10 : 9;  // with 1Ah, else without
        for (size_t i = 0; i < size; ++i) {
            text += bytes[random() % kinds];
            if (random() % 5 == 0) text += std::string(random() % 40, 'w');
        }
        size_t block = 1 + random() % 70;
        EXPECT_EQ(lines_of(text, "rb", block), lines_of(text, "r", 1 + random() % 70))
            << "round " << round;
    }
}

}  // namespace
