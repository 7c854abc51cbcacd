// SPDX-License-Identifier: BSD-2-Clause
// The manual pages as the build makes them: the version and date in each header, the sections
// a reader looks for, and mandoc's lint with nothing to say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>

#include "fake_machine.h"
#include "process.h"
#include "release_testing.h"

namespace {

using release_testing::lines_of;
using testing_support::read_file;
using testing_support::RunResult;

// The page before compression, straight from the build directory; the name is used in the case it
// is given.
std::string built_page(const std::string& page) {
    return std::string(BUILD_DIRECTORY) + "/man/" + page + ".1";
}

// toupper is defined only for EOF and the values of unsigned char, so a plain char that may be
// negative is cast first. The text is taken by value, and the caller's string stays as it was.
std::string upper_case(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The parameter is a page name without section or suffix, such as "PARMEL"; each TEST_P below runs
// once for every page.
class ManualPage : public testing::TestWithParam<std::string> {};

TEST_P(ManualPage, HeaderCarriesDateAndVersion) {
    std::vector<std::string> lines = lines_of(read_file(built_page(GetParam())));
    // The licence's comment line comes first.
    while (!lines.empty() && lines.front().starts_with(".\\\"")) lines.erase(lines.begin());
    // The loop above may use up all the lines, and lines[0] below needs one to be left.
    ASSERT_FALSE(lines.empty());
    // The title is in upper case whatever the page's file is called: dosutils-sort has to begin
    // with ".TH DOSUTILS-SORT 1". regex_match takes the whole line, so nothing may follow "User
    // Commands".
    std::regex header("\\.TH " + upper_case(GetParam()) +
                      " 1 [0-9]{4}-[0-9]{2}-[0-9]{2} \"" PACKAGE_NAME " " PACKAGE_VERSION
                      "\" \"User Commands\"");
    EXPECT_TRUE(std::regex_match(lines[0], header)) << lines[0];
}

TEST_P(ManualPage, PointsToTheOtherPages) {
    std::string text = read_file(built_page(GetParam()));
    // The newlines on both sides make this the heading line itself and not a mention in the text.
    // The position found is where the next search starts, so it has to be valid.
    size_t see_also = text.find("\n.SH SEE ALSO\n");
    ASSERT_NE(see_also, std::string::npos);
    EXPECT_NE(text.find(".BR ", see_also), std::string::npos);
}

TEST_P(ManualPage, MandocLintFindsNothing) {
    std::optional<std::string> mandoc = release_testing::find_tool("mandoc");
    if (!mandoc) GTEST_SKIP() << "mandoc is not installed";
    RunResult result = testing_support::run(*mandoc, {"-Tlint", built_page(GetParam())});
    EXPECT_EQ(result.status, 0);
    // Both streams are joined, so a message fails the test wherever it is written, even when the
    // exit status is 0.
    EXPECT_BYTES(result.out + result.err, "");
}

TEST_P(ManualPage, GroffFindsNothing) {
    std::optional<std::string> groff = release_testing::find_tool("groff");
    if (!groff) GTEST_SKIP() << "groff is not installed";
    // With -z groff prints no formatted page, and -ww turns on all its warnings, so whatever
    // output is left is a complaint.
    RunResult result =
        testing_support::run(*groff, {"-ww", "-z", "-man", "-Tutf8", built_page(GetParam())});
    EXPECT_EQ(result.status, 0);
    EXPECT_BYTES(result.out + result.err, "");
}

// A line of alternating fonts (.BR, .IR, ...) joins its arguments without a blank, so two words
// of running text among them run together when rendered ("PATH;setbut"): such words belong on
// a line of their own, or in quotes.
TEST_P(ManualPage, AlternatingFontLinesHoldNoRunningText) {
    std::regex alternating("^\\.(BR|RB|BI|IB|IR|RI) (.*)$");
    // The quoted form comes first, so that a quoted phrase with blanks in it counts as one
    // argument. It keeps its quotes and so never matches plain_word, which is how quoting
    // satisfies this test.
    std::regex argument("\"[^\"]*\"|[^ ]+");
    std::regex plain_word("[a-z]+,?");
    for (const std::string& line : lines_of(read_file(built_page(GetParam())))) {
        std::smatch macro;
        if (!std::regex_match(line, macro, alternating)) continue;
        // Kept in a variable of its own because the iterator below points into this string while
        // it runs.
        std::string arguments = macro[2];
        bool word_before = false;
        for (auto next = std::sregex_iterator(arguments.begin(), arguments.end(), argument);
             next != std::sregex_iterator(); ++next) {
            // Only two neighbours that are both lower-case words fail. In ".BR PATH ; set but" the
            // four arguments give false, false, true, true, and the last pair is reported; in ".BR
            // man (1)" the second is no word, so the line passes.
            bool word = std::regex_match(next->str(), plain_word);
            EXPECT_FALSE(word && word_before) << line;
            word_before = word;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPage, ManualPage, testing::ValuesIn(release_testing::manual_pages()),
                         [](const auto& info) {
                             std::string name = info.param;
                             // Test names may hold only letters, digits and underscores, so
                             // "dosutils-sort" becomes "dosutils_sort".
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST(ManualPages, ParmelNamesTheEnvironmentItReads) {
    std::string text = read_file(built_page("PARMEL"));
    size_t environment = text.find("\n.SH ENVIRONMENT\n");
    ASSERT_NE(environment, std::string::npos);
    EXPECT_NE(text.find("DOSDRIVE_", environment), std::string::npos);
}

}  // namespace

namespace {

using testing_support::TempDir;
using testing_support::write_file;

// Counted lines between the <More> prompts of a KORVEL run that lists one line a file.
std::vector<size_t> lines_between_prompts(const std::optional<std::string>& display) {
    TempDir directory;
    // 120 files give 120 counted lines, enough for the longest case: 48 and 49 make 97, which
    // still leaves a part after the second prompt.
    for (int file = 1; file <= 120; ++file) {
        write_file(directory / ("f" + std::to_string(file) + ".c"), "int a;\r\n");
    }
    testing_support::RunOptions options;
    options.directory = directory.path();
    // A DOSVIDEO set by whoever runs the tests would change the page length.
    options.environment["DOSVIDEO"] = std::nullopt;
    if (display) {
        write_file(directory / "screen.vcsa", *display);
        options.environment["DOSVIDEO"] = directory / "screen.vcsa";
    }
    RunResult result =
        testing_support::run(testing_support::executable("KORVEL"), {"/F", "*.c"}, options);
    std::vector<size_t> counts;
    size_t start = 0;
    for (;;) {
        // When no prompt is left, find gives npos and substr takes the rest of the output. The
        // last count is therefore the part after the final prompt, and there is one count more
        // than there are prompts.
        size_t prompt = result.out.find("\n<More>", start);
        std::string page = result.out.substr(start, prompt - start);
        counts.push_back(static_cast<size_t>(std::count(page.begin(), page.end(), '\n')));
        if (prompt == std::string::npos) break;
        // "\n<More>" is 7 characters. The newline in front of the prompt belongs to it and is
        // counted in neither page.
        start = prompt + 7;
    }
    return counts;
}

// What the KORVEL page says in its NOTES about the page length.
TEST(KorvelPageLength, WithoutTerminalOrDisplayTwentyThreeLinesThenEveryTwentyFour) {
    std::vector<size_t> counts = lines_between_prompts(std::nullopt);
    // Four counts mean three prompts, so the three checked below are full pages and not the
    // shorter remainder.
    ASSERT_GE(counts.size(), 4u);
    EXPECT_EQ(counts[0], 23u);
    EXPECT_EQ(counts[1], 24u);
    EXPECT_EQ(counts[2], 24u);
}

TEST(KorvelPageLength, FiftyRowDisplayFortyEightLinesThenEveryFortyNine) {
    // Each of the 80 columns takes two bytes, a character and its attribute, which makes 160 a
    // row.
    constexpr size_t rows = 50, bytes_per_row = 160;
    // The layout of a Linux vcsa device: four bytes of header, then the cells. The header starts
    // with the rows, 0x32 or 50, and the columns, 0x50 or 80. The length 4 is passed because the
    // string would otherwise end at the first zero byte.
    std::string display =
        std::string("\x32\x50\x00\x00", 4) + std::string(rows * bytes_per_row, '\0');
    std::vector<size_t> counts = lines_between_prompts(display);
    ASSERT_GE(counts.size(), 3u);
    // Two less than the 50 rows for the first page and one less for those after it.
    EXPECT_EQ(counts[0], 48u);
    EXPECT_EQ(counts[1], 49u);
}

}  // namespace
