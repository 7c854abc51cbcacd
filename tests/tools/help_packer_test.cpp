// SPDX-License-Identifier: BSD-2-Clause
// The help packer: texts that come back unchanged through the printer, the words it picks,
// how it codes blanks, and the texts it refuses (in the library and as the build tool).
#include "help_packer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "printing.h"
#include "process.h"

namespace {

using help_testing::bytes;
using help_testing::printed;

// The caller gives final_line_feed separately from the packed text, so one pack_help result can be
// printed both with and without its last line feed.
dos::PackedHelp printer_view(const helppack::PackedText& packed, bool final_line_feed) {
    return {packed.area, packed.body_first, packed.body_last, packed.first_above_words,
            final_line_feed};
}

// Lines of ten words each, "w0" to "w<count-1>": a text with count different words.
std::string numbered_word_lines(int count) {
    std::string text;
    for (int word = 0; word < count; ++word) {
        text += "w" + std::to_string(word) + (word % 10 == 9 || word == count - 1 ? "\n" : " ");
    }
    return text;
}

// The text has to end in a line feed, because the test cuts off its last byte to get the output
// without one. It also needs at least as many different words of 2 to 12 characters as the words
// field asks for, or pack_help refuses it.
struct RoundTripCase {
    const char* name;
    std::string text;
    int words;
};

// Test listings name a case, not its bytes.
void PrintTo(const RoundTripCase& test, std::ostream* out) {
    *out << test.name;
}

// The table size sets where literal high bytes begin: 7Fh plus the number of words. Three words
// take 7Fh to 81h, so 82h in the text stands for itself; 44 words take 7Fh to AAh, which leaves
// ABh free. Raising the count in those rows turns such a byte into a word code. The single letters
// x, y and z are too short to enter the table.
const RoundTripCase round_trip_cases[] = {
    {"plain_lines", "one two three\nfour five six\n", 3},
    {"empty_lines", "\nalpha beta gamma\n\n\nalpha\n\n", 3},
    {"blank_runs_around_the_coded_length",
     "aa" + std::string(6, ' ') + "bb" + std::string(7, ' ') + "cc" + std::string(8, ' ') + "aa" +
         std::string(15, ' ') + "bb\n",
     3},
    {"leading_and_trailing_blanks", std::string(9, ' ') + "aa bb cc" + std::string(7, ' ') + "\n",
     3},
    {"line_of_79_blanks", std::string(79, ' ') + "\nxx yy zz\n", 3},
    {"line_of_79_characters", std::string(70, '-') + "abcdefghi\nabcdefghi aa bb\n", 3},
    {"words_of_12_and_13_letters",
     "abcdefghijkl abcdefghijkl abcdefghijklm abcdefghijklm\nxy xy xy\n", 2},
    {"words_inside_punctuation", "/Mn (default: 2); /Wdir=dir,dir.\n\"dir\" Mn\n", 3},
    {"bytes_above_the_word_range", "\x82\xAB\xFF caf\x82 caf\x82 is at\n", 3},
    {"korvel_byte_above_its_words", numbered_word_lines(44) + "x\xAB y \xAB z\xAB\n", 44},
};

class PackerRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// A round trip only shows that packer and printer agree with each other;
// WordsAndBlankRunsBecomeCodes is what pins the packed bytes themselves.
TEST_P(PackerRoundTrip, PrintsTheTextBack) {
    const RoundTripCase& c = GetParam();
    helppack::PackResult result = helppack::pack_help(c.text, c.words);
    ASSERT_FALSE(result.refused) << result.reason;
    EXPECT_EQ(result.packed.words.size(), static_cast<size_t>(c.words));
    std::string with_feed = printed(printer_view(result.packed, true));
    EXPECT_BYTES(with_feed, c.text);
    std::string without_feed = printed(printer_view(result.packed, false));
    std::string expected = c.text.substr(0, c.text.size() - 1);
    EXPECT_BYTES(without_feed, expected);
}

// The case name becomes part of the test name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PackerRoundTrip, testing::ValuesIn(round_trip_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// With room for one word, "xx" wins over "yy": 2 x 1 - 3 = -1 against 1 x 1 - 3 = -2.
TEST(PackerCoding, WordsAndBlankRunsBecomeCodes) {
    // "xx" is the one word; 6 blanks stay plain, 7 become 0Bh 27h, the line end 0Ah.
    helppack::PackResult result = helppack::pack_help("xx      yy       xx\n", 1);
    ASSERT_FALSE(result.refused) << result.reason;
    const helppack::PackedText& packed = result.packed;
    EXPECT_EQ(packed.words, std::vector<std::string>{"xx"});
    EXPECT_EQ(packed.first_above_words, 0x80);
    // The table entry is a length byte and two letters, so the body starts at offset 3. Its 13
    // bytes end at offset 15 with the line feed, and body_last names that byte itself, not the one
    // after it.
    std::vector<uint8_t> expected = bytes(
        "\x02xx"
        "\x7F      yy\x0B\x27\x7F\n");
    EXPECT_EQ(packed.area, expected);
    EXPECT_EQ(packed.body_first, 3u);
    EXPECT_EQ(packed.body_last, packed.area.size() - 1);
}

struct ChoiceCase {
    const char* name;
    std::string text;
    int words;
    std::vector<std::string> table;
};

// Test listings name a case, not its bytes.
void PrintTo(const ChoiceCase& test, std::ostream* out) {
    *out << test.name;
}

// A word's profit is uses x (length - 1) - (length + 1): each use shrinks to one code byte, and
// the table entry costs the letters plus a length byte. A word used once therefore scores -2 at
// any length, so the tie rules decide: "beta" loses as the shortest, and "WORD" precedes "Word"
// because 'O' sorts before 'o'. Were the 13-letter run cut to 12 letters, it would score 2 x 11 -
// 13 = 9 and push out "ab".
const ChoiceCase choice_cases[] = {
    // ab: 10 x 1 - 3 = 7; longword: 3 x 7 - 9 = 12.
    {"profit_not_frequency",
     "ab ab ab ab ab ab ab ab ab ab longword longword longword\n",
     1,
     {"longword"}},
    // abc: 3 x 2 - 4 = 2, aa and zz: 5 x 1 - 3 = 2: the longer first, then byte order.
    {"ties_longer_then_byte_order",
     "zz zz zz zz zz abc abc abc aa aa aa aa aa\n",
     3,
     {"abc", "aa", "zz"}},
    // Each word once: none pays, but the table is still filled.
    {"unprofitable_words_fill_the_table",
     "alpha beta gamma delta\n",
     3,
     {"alpha", "delta", "gamma"}},
    {"case_makes_another_word", "Word word WORD word\n", 2, {"word", "WORD"}},
    {"runs_longer_than_12_are_not_words", "abcdefghijklm abcdefghijklm ab\n", 1, {"ab"}},
};

class PackerChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(PackerChoice, PicksTheMostProfitableWords) {
    const ChoiceCase& c = GetParam();
    helppack::PackResult result = helppack::pack_help(c.text, c.words);
    ASSERT_FALSE(result.refused) << result.reason;
    // The order matters as well as the choice, since a word's place in the table fixes its code,
    // starting at 7Fh.
    EXPECT_EQ(result.packed.words, c.table);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackerChoice, testing::ValuesIn(choice_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::string text;
    int words;
    size_t line;  // 0: not a line's fault
};

// Test listings name a case, not its bytes.
void PrintTo(const RefusalCase& test, std::ostream* out) {
    *out << test.name;
}

const RefusalCase refusal_cases[] = {
    {"line_of_80", "aa bb\n" + std::string(80, 'x') + "\n", 2, 2},
    {"nul", std::string("aa bb\nc\0d\n", 10), 2, 2},
    {"carriage_return", "aa bb\r\n", 2, 1},
    {"tab", "aa\tbb\n", 2, 1},
    {"escape", "aa bb\n\x1B[m\n", 2, 2},
    {"end_of_file_byte", "aa bb\x1A\n", 2, 1},
    {"delete", "aa bb\x7F\n", 2, 1},
    {"run_code_byte",
     "aa\x0B"
     "bb\n",
     2, 1},
    {"first_word_code", "aa bb \x80\n", 2, 1},
    {"last_korvel_word_code", numbered_word_lines(44) + "aa bb \xAA\n", 44, 6},
    {"no_final_line_feed", "aa bb\ncc", 2, 0},
    {"empty_text", "", 2, 0},
    {"fewer_words_than_the_table", "aa bb aa bb x y\n", 3, 0},
    {"no_table", "aa bb\n", 0, 0},
};

class PackerRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(PackerRefusal, RefusesTheText) {
    const RefusalCase& c = GetParam();
    helppack::PackResult result = helppack::pack_help(c.text, c.words);
    EXPECT_TRUE(result.refused);
    EXPECT_FALSE(result.reason.empty());
    // Lines count from 1. Checking the number also shows that the text was refused for the
    // intended line and not for some other reason.
    EXPECT_EQ(result.line, c.line) << result.reason;
}

INSTANTIATE_TEST_SUITE_P(Cases, PackerRefusal, testing::ValuesIn(refusal_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// This is the accepting side of the "line_of_80" row. The limit matters to the round trip because
// the printer leaves out the line feed after a line of 80 characters.
TEST(PackerRefusal, AcceptsALineOf79) {
    helppack::PackResult result = helppack::pack_help("aa bb\n" + std::string(79, 'x') + "\n", 2);
    EXPECT_FALSE(result.refused) << result.reason;
}

// The build tool itself: a refused text fails the step and leaves no file behind.
TEST(HelppackTool, RefusedTextFailsWithoutOutput) {
    testing_support::TempDir directory;
    testing_support::write_file(directory / "help.txt", "aa bb\n" + std::string(80, 'x') + "\n");
    testing_support::RunResult run = testing_support::run(
        HELPPACK, {"--words", "2", "--namespace", "demo", "--final-line-feed", "--output",
                   directory / "help.cpp", directory / "help.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("help.txt:2: line longer than 79 characters"), std::string::npos)
        << run.err;
    // Comparing the whole listing also catches a partial or temporary file under another name,
    // which a check for help.cpp alone would miss.
    EXPECT_EQ(testing_support::list_directory(directory.path()),
              std::vector<std::string>{"help.txt"});
}

TEST(HelppackTool, WritesTheSourceOfTheGivenNamespace) {
    testing_support::TempDir directory;
    testing_support::write_file(directory / "help.txt", "aa bb aa\n");
    testing_support::RunResult run = testing_support::run(
        HELPPACK, {"--words", "2", "--namespace", "demo", "--no-final-line-feed", "--output",
                   directory / "help.cpp", directory / "help.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string source = testing_support::read_file(directory / "help.cpp");
    // The table "aa", "bb" takes 2 x 3 = 6 bytes, so the body starts at 6. It packs to 7Fh, blank,
    // 80h, blank, 7Fh, 0Ah, which ends at 11, and the first byte above two words is 7Fh + 2 = 81h.
    for (const char* part :
         {"namespace demo {", "const uint8_t PackedHelpText[] = {",
          "extern const dos::PackedHelp packed_help;", ".body_first = 6,", ".body_last = 11,",
          ".first_above_words = 0x81,", ".final_line_feed = false,"}) {
        EXPECT_NE(source.find(part), std::string::npos) << part << "\n" << source;
    }
}

TEST(HelppackTool, RefusesABadCommandLine) {
    testing_support::TempDir directory;
    testing_support::write_file(directory / "help.txt", "aa bb aa\n");
    // The text itself is valid, so only the arguments can cause a failure. In order: no choice
    // about the final line feed, a number with a trailing letter, a namespace that starts with a
    // digit, and no output file.
    const std::vector<std::vector<std::string>> command_lines = {
        {"--words", "2", "--namespace", "demo", "--output", directory / "help.cpp",
         directory / "help.txt"},
        {"--words", "2x", "--namespace", "demo", "--final-line-feed", "--output",
         directory / "help.cpp", directory / "help.txt"},
        {"--words", "2", "--namespace", "2demo", "--final-line-feed", "--output",
         directory / "help.cpp", directory / "help.txt"},
        {"--words", "2", "--namespace", "demo", "--final-line-feed", directory / "help.txt"},
    };
    for (const auto& arguments : command_lines) {
        testing_support::RunResult run = testing_support::run(HELPPACK, arguments);
        // Status 2 marks a bad command line, as distinct from status 1 for a refused text.
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_FALSE(testing_support::file_exists(directory / "help.cpp"));
    }
}

}  // namespace
