// SPDX-License-Identifier: BSD-2-Clause
// The help printer on hand-made packed data: word codes, blank runs, line ends, the line cut.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "printing.h"

namespace {

using help_testing::printed;

// A word table of entries "w0", "w1", ... "w<count-1>": entry lengths vary from 2 to 3 bytes,
// so finding a word depends on walking the length bytes.
std::vector<std::string> numbered_words(int count) {
    std::vector<std::string> words;
    for (int word = 0; word < count; ++word) words.push_back("w" + std::to_string(word));
    return words;
}

struct Packed {
    std::vector<uint8_t> area;
    dos::PackedHelp help;
};

Packed pack(const std::vector<std::string>& words, std::string_view body, bool final_line_feed,
            int word_count = -1) {
    Packed packed;
    for (const std::string& word : words) {
        packed.area.push_back(static_cast<uint8_t>(word.size()));
        packed.area.insert(packed.area.end(), word.begin(), word.end());
    }
    size_t body_first = packed.area.size();
    packed.area.insert(packed.area.end(), body.begin(), body.end());
    if (word_count < 0) word_count = static_cast<int>(words.size());
    packed.help = {packed.area, body_first, packed.area.size() - 1,
                   static_cast<uint8_t>(0x7F + word_count), final_line_feed};
    return packed;
}

struct PrintCase {
    const char* name;
    std::vector<std::string> words;
    std::string body;
    bool final_line_feed;
    std::string expected;
};

// Test listings name a case, not its bytes.
void PrintTo(const PrintCase& test, std::ostream* out) {
    *out << test.name;
}

std::string x(size_t count) {
    return std::string(count, 'x');
}

std::string repeated(std::string_view text, int times) {
    std::string result;
    for (int time = 0; time < times; ++time) result += text;
    return result;
}

const std::vector<std::string> korvel_words = numbered_words(44);
const std::vector<std::string> parmel_words = numbered_words(29);

const PrintCase print_cases[] = {
    {"line_of_80_gets_no_line_feed", {}, x(80) + "\nnext\n", true, x(80) + "next\n"},
    {"line_of_79_gets_a_line_feed", {}, x(79) + "\nnext\n", true, x(79) + "\nnext\n"},
    {"word_reaching_80_drops_the_line_feed", {"xxxxxxxxxx"}, x(70) + "\x7F\n", true, x(80)},
    {"small_count_byte_adds_no_blank_and_is_no_code",
     {"word"},
     std::string("a\x0B\x20"
                 "b\x0B\x0A"
                 "c\x0B\x0B"
                 "d\x0B\x00"
                 "e\n",
                 14),
     true,
     "abcde\n"},
    {"count_byte_gives_that_many_blanks_less_20h",
     {},
     "a\x0B\x27"
     "b\x0B\x21"
     "c\n",
     true,
     "a" + std::string(7, ' ') + "b c\n"},
    {"first_and_later_words_found_by_the_walk", korvel_words, "\x7F \x88 \x89 \xA9\n", true,
     "w0 w9 w10 w42\n"},
    {"korvel_byte_above_the_words_prints_as_itself", korvel_words, "\xAA\xAB\xFF\n", true,
     "w43\xAB\xFF\n"},
    {"parmel_byte_above_the_words_prints_as_itself", parmel_words, "\x9B\x9C\xAA\n", false,
     "w28\x9C\xAA"},
    {"entry_text_with_0A_and_0B_copied_unchanged",
     {"a\nb",
      "c\x0B\x30"
      "d"},
     "\x7F-\x80\n",
     true,
     "a\nb-c\x0B\x30"
     "d\n"},
    {"other_control_bytes_are_literal", {}, "\x01\x09\x0C\x1A~\n", true, "\x01\x09\x0C\x1A~\n"},
    {"nul_in_a_word_ends_the_printed_line",
     {std::string("ab\0cd", 5)},
     "\x7F\nnext\n",
     true,
     "abnext\n"},
    {"final_line_feed_added", {}, "one\ntwo\n", true, "one\ntwo\n"},
    {"final_line_feed_never_added", {}, "one\ntwo\n", false, "one\ntwo"},
    {"only_the_last_byte_loses_its_line_feed", {}, "one\n\n\n", false, "one\n\n"},
    {"line_of_100_cut_at_83", {}, x(100) + "\nnext\n", true, x(83) + "next\n"},
    {"words_past_83_dropped_until_the_line_end",
     {"abcdefghijkl"},
     std::string(8, '\x7F') + "\nnext\n",
     true,
     repeated("abcdefghijkl", 8).substr(0, 83) + "next\n"},
    {"blank_run_past_83_cut",
     {},
     "ab\x0B\xFFz\nnext\n",
     true,
     "ab" + std::string(81, ' ') + "next\n"},
    {"text_after_the_last_line_end_not_printed", {}, "one\ntail", true, "one\n"},
    {"run_code_as_the_last_byte_reads_nothing_beyond", {}, "one\n\x0B", true, "one\n"},
};

class PrintPackedHelp : public testing::TestWithParam<PrintCase> {};

TEST_P(PrintPackedHelp, PrintsTheExpandedLines) {
    const PrintCase& c = GetParam();
    Packed packed = pack(c.words, c.body, c.final_line_feed);
    std::string out = printed(packed.help);
    EXPECT_BYTES(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintPackedHelp, testing::ValuesIn(print_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrintPackedHelpBounds, PrintsOnlyTheBodyBetweenItsBounds) {
    Packed packed = pack({"ab"}, "skip\nfirst\nsecond\nafter\n", true);
    packed.help.body_first += 5;
    packed.help.body_last -= 6;
    EXPECT_EQ(printed(packed.help), "first\nsecond\n");
}

TEST(PrintPackedHelpBounds, ByteAboveTheWordsIsLiteralEvenWhenTheTableIsLonger) {
    // The table holds three words but the printer is told of two: 81h is then a literal.
    Packed packed = pack({"aa", "bb", "cc"}, "\x7F\x80\x81\n", true, 2);
    EXPECT_EQ(printed(packed.help), "aabb\x81\n");
}

TEST(PrintPackedHelpBounds, WordCodeBeyondATooShortTableStaysInsideTheArea) {
    // In a two-word table word 2 walks into the body, taking 81h as its length, and word 3
    // starts past the area's end: only bytes inside the area may be copied.
    Packed packed = pack({"aa", "bb"}, "\x81\x82\n", true, 4);
    std::string out = printed(packed.help);
    EXPECT_BYTES(out, "\x82\n\n");
}

TEST(PrintPackedHelpCalls, KeepsNoStateBetweenCalls) {
    // The first call ends with text after its last line end; the second must not start with it.
    Packed packed = pack({"ab"}, "\x7F one\ntail", true);
    testing_support::FakeMachine machine;
    dos::print_packed_help(packed.help, machine.standard_output());
    dos::print_packed_help(packed.help, machine.standard_output());
    EXPECT_BYTES(machine.stdout_text(), "ab one\nab one\n");
}

}  // namespace
