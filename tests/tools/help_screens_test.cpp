// SPDX-License-Identifier: BSD-2-Clause
// The two real help screens, packed at build time as the programs get them: they print back
// their text files exactly and keep to the packed format.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "help_packer.h"
#include "printing.h"
#include "process.h"

namespace checker_help {
// These declarations must stay outside the unnamed namespace below, or they would name other
// objects than the ones defined in the generated sources.
extern const dos::PackedHelp packed_help;
}
namespace joiner_help {
extern const dos::PackedHelp packed_help;
}

namespace {

// The packed data is held by pointer, so the table of screens can be built without reading an
// object that another source file may not have initialised yet.
struct Screen {
    const char* name;
    const char* text_path;
    int words;
    uint8_t first_above_words;
    bool final_line_feed;
    const dos::PackedHelp* packed;
};

// Test listings name a case, not its bytes.
void PrintTo(const Screen& test, std::ostream* out) {
    *out << test.name;
}

// The fourth value follows from the third: 7Fh + 44 = ABh and 7Fh + 29 = 9Ch. Change them
// together.
const Screen screens[] = {
    {"korvel", CHECKER_HELP_TEXT, 44, 0xAB, true, &checker_help::packed_help},
    {"parmel", JOINER_HELP_TEXT, 29, 0x9C, false, &joiner_help::packed_help},
};

class HelpScreen : public testing::TestWithParam<Screen> {};

TEST_P(HelpScreen, PrintsItsTextFile) {
    const Screen& screen = GetParam();
    std::string text = testing_support::read_file(screen.text_path);
    // Without this check an unreadable text could pass as an empty one.
    ASSERT_FALSE(text.empty()) << screen.text_path;
    std::string expected = screen.final_line_feed ? text : text.substr(0, text.size() - 1);
    std::string out = help_testing::printed(*screen.packed);
    EXPECT_BYTES(out, expected);
}

TEST_P(HelpScreen, KeepsToThePackedFormat) {
    const Screen& screen = GetParam();
    const dos::PackedHelp& help = *screen.packed;
    EXPECT_EQ(help.first_above_words, screen.first_above_words);
    EXPECT_EQ(help.final_line_feed, screen.final_line_feed);

    // Walks the table by its length bytes. After the last word the offset must equal body_first,
    // so a table with more or fewer entries than the screen names is caught.
    size_t offset = 0;
    for (int word = 0; word < screen.words; ++word) {
        ASSERT_LT(offset, help.area.size());
        uint8_t length = help.area[offset];
        EXPECT_GE(length, 2) << "word " << word;
        EXPECT_LE(length, 12) << "word " << word;
        offset += 1 + length;
    }
    EXPECT_EQ(help.body_first, offset) << "the body must follow the table's last entry";
    ASSERT_LT(help.body_last, help.area.size());
    EXPECT_EQ(help.area[help.body_last], 0x0A);

    // body_last is inclusive, and the assertion above keeps this loop inside the area. Word codes
    // and literal high bytes both pass; what fails is a control byte other than the line feed and
    // the run code.
    for (size_t at = help.body_first; at <= help.body_last; ++at) {
        uint8_t byte = help.area[at];
        if (byte == 0x0B) {
            ++at;  // the count byte of a blank run
            continue;
        }
        EXPECT_TRUE(byte == 0x0A || byte >= 0x20) << "byte " << int{byte} << " at offset " << at;
    }
}

TEST_P(HelpScreen, BuildToolAndPackerAgree) {
    const Screen& screen = GetParam();
    helppack::PackResult result =
        helppack::pack_help(testing_support::read_file(screen.text_path), screen.words);
    ASSERT_FALSE(result.refused) << result.reason;
    const dos::PackedHelp& help = *screen.packed;
    // With both ends given, std::equal also compares the lengths, so an area that is only the
    // beginning of the other does not pass.
    EXPECT_TRUE(std::equal(help.area.begin(), help.area.end(), result.packed.area.begin(),
                           result.packed.area.end()));
    EXPECT_EQ(help.body_first, result.packed.body_first);
    EXPECT_EQ(help.body_last, result.packed.body_last);
}

INSTANTIATE_TEST_SUITE_P(Screens, HelpScreen, testing::ValuesIn(screens),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
