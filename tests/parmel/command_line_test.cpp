// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's command line on the fake machine: options, the help screen, the messages and
// statuses of every ending, and which files are left behind.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "fake_machine.h"
#include "options.h"
#include "parmel.h"

namespace {

using testing_support::FakeMachine;

// The help screen as PARMEL prints it: the help text without its final line feed.
const std::string& help_screen() {
    // Built on the first call and kept, so the file is read once however many cases ask for it.
    // Binary mode keeps carriage returns as they stand in the file.
    static const std::string text = [] {
        std::ifstream in(PARMEL_HELP_TEXT, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::string help = bytes.str();
        // Takes off one line feed at most. The empty check comes first because back() on an empty
        // string is undefined, and a file that cannot be opened gives an empty string here.
        if (!help.empty() && help.back() == '\n') help.pop_back();
        return help;
    }();
    return text;
}

// Four blanks put the "b" in column 5, while "a" and "d" stand in column 1, so a column option of
// 5 picks out the second line alone. The doubled blank before "c" shows whether blanks are
// reduced.
const std::string input_text = "a\r\n    b  c\r\nd\r\n";
const std::string not_given_input = "\n** Could not open input file  (NOT GIVEN!) **\n";
const std::string not_given_output = "\n** Could not open output file  (NOT GIVEN!) **\n";
// Unlike the two messages above, this one has no line feed at its end, and the cases expect no
// help screen after it.
const std::string column_limit = "\n** At most 10 column values, all /J or all /X **";

std::vector<std::string> repeated(const std::string& argument, size_t count) {
    return std::vector<std::string>(count, argument);
}

// The standard library has no + for vectors. The first operand is taken by value, so in_and_out
// stays unchanged when a case appends to it.
std::vector<std::string> operator+(std::vector<std::string> first,
                                   const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const std::vector<std::string> in_and_out{"IN.TXT", "OUT.TXT"};

struct CommandCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique among the cases and
    // made of letters, digits or underscores only.
    const char* name;
    std::vector<std::string> arguments;
    std::string expected_stdout;
    int expected_status;
    std::optional<std::string> expected_output;  // OUT.TXT afterwards; nullopt: not created
};

// GoogleTest finds this through the namespace of CommandCase, so it has to stay beside the type.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const CommandCase& test, std::ostream* out) {
    *out << test.name;
}

// The instantiated cases run under the suite name Joiner/CommandLine, so the plain tests further
// down can use the name CommandLine without sharing this fixture.
class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, PrintsAndLeaves) {
    const CommandCase& test = GetParam();
    FakeMachine machine;
    machine.files["C:\\WORK\\IN.TXT"].data = input_text;
    // Lets a lone input name with a parenthesis be opened, so that the run goes on to complain
    // about the output name.
    machine.files["C:\\WORK\\A(B.TXT"].data = input_text;
    int status = parmel::run_parmel(machine, test.arguments);
    EXPECT_EQ(status, test.expected_status);
    const std::string& printed = machine.stdout_text();
    EXPECT_BYTES(printed, test.expected_stdout);
    // Looked up with find, because indexing would create the entry and make a missing output look
    // created.
    auto output = machine.files.find("C:\\WORK\\OUT.TXT");
    // Has to be an ASSERT: if an expected output is missing, the test ends here and the end
    // iterator below is never dereferenced.
    ASSERT_EQ(output != machine.files.end(), test.expected_output.has_value());
    if (test.expected_output) {
        EXPECT_BYTES(output->second.data, *test.expected_output);
    }
    EXPECT_EQ(machine.files["C:\\WORK\\IN.TXT"].data, input_text);
    EXPECT_EQ(machine.files.count("C:\\WORK\\THIRD.TXT"), 0u);
}

// The same input under different options. With /J5 only the line starting in column 5 is joined to
// the one before, so "d" keeps its own line; with /X5 every line but that one is joined, so the
// break stays after "a". A line that is not joined still loses its indentation.
const std::string joined_all = "a b c d\r\n";
const std::string joined_at_5 = "a b c\r\nd\r\n";
const std::string split_at_5 = "a\r\nb c d\r\n";
const std::string unreduced = "a b  c d\r\n";

// Several cases fix which rule wins. Equal column values each count towards the ten, and the
// eleventh is reported even if /? follows. A name containing a parenthesis gives way to the next
// name, but stands if none follows: as input it is opened, as output refused. A missing input is
// reported before the two names are compared, so OUT.TXT with out.txt gives the input message.
INSTANTIATE_TEST_SUITE_P(
    Joiner, CommandLine,
    testing::Values(
        CommandCase{"NoArguments", {}, help_screen(), 0, std::nullopt},
        CommandCase{"HelpWithNames", {"IN.TXT", "/?", "OUT.TXT"}, help_screen(), 0, std::nullopt},
        CommandCase{"OptionsOnly", {"/B", "/L"}, not_given_input + help_screen(), 1, std::nullopt},
        CommandCase{"InputOnly", {"IN.TXT"}, not_given_output + help_screen(), 1, std::nullopt},
        CommandCase{"InputMissing",
                    {"NONE.TXT", "OUT.TXT"},
                    "\n** Could not open input file NONE.TXT **\n" + help_screen(),
                    1,
                    std::nullopt},
        CommandCase{"Copied", {"IN.TXT", "OUT.TXT"}, "", 0, joined_all},
        CommandCase{"ThirdNameIgnored", {"IN.TXT", "OUT.TXT", "THIRD.TXT"}, "", 0, joined_all},
        CommandCase{"OptionsAnywhere", {"/J5", "IN.TXT", "/j5", "OUT.TXT"}, "", 0, joined_at_5},
        CommandCase{"LowerCaseJ", {"IN.TXT", "OUT.TXT", "/j5"}, "", 0, joined_at_5},
        CommandCase{"LowerCaseX", {"IN.TXT", "OUT.TXT", "/x5"}, "", 0, split_at_5},
        CommandCase{"RestOfOptionIgnored", {"IN.TXT", "OUT.TXT", "/B5"}, "", 0, unreduced},
        CommandCase{"OneValueAnOption", {"IN.TXT", "OUT.TXT", "/J5,1"}, "", 0, joined_at_5},
        CommandCase{
            "UnknownOptionsIgnored", {"IN.TXT", "/N5", "/Z", "/", "OUT.TXT"}, "", 0, joined_all},
        CommandCase{"TenValuesAccepted", in_and_out + repeated("/J5", 10), "", 0, joined_at_5},
        CommandCase{"EleventhValue", in_and_out + repeated("/X1", 11), column_limit, 1,
                    std::nullopt},
        CommandCase{"EleventhValueBeforeHelp", repeated("/J1", 11) + repeated("/?", 1),
                    column_limit, 1, std::nullopt},
        CommandCase{"JoinListedThenUnlisted",
                    {"IN.TXT", "OUT.TXT", "/J5", "/X7"},
                    column_limit,
                    1,
                    std::nullopt},
        CommandCase{"JoinUnlistedThenListed",
                    {"/X7", "/J5", "IN.TXT", "OUT.TXT"},
                    column_limit,
                    1,
                    std::nullopt},
        CommandCase{
            "ParenthesisInputOverwritten", {"X(Y.TXT", "IN.TXT", "OUT.TXT"}, "", 0, joined_all},
        CommandCase{"ParenthesisInputOpened",
                    {"A(B.TXT"},
                    not_given_output + help_screen(),
                    1,
                    std::nullopt},
        CommandCase{"ParenthesisOutputRefused",
                    {"IN.TXT", "O(UT.TXT"},
                    "\n** Could not open output file O(UT.TXT **\n" + help_screen(),
                    1,
                    std::nullopt},
        CommandCase{
            "ParenthesisOutputOverwritten", {"IN.TXT", "O(UT.TXT", "OUT.TXT"}, "", 0, joined_all},
        CommandCase{"SameFile",
                    {"IN.TXT", "in.txt"},
                    "\n** Input and output are the same file in.txt **\n",
                    1,
                    std::nullopt},
        CommandCase{"SameFileWhenInputMissing",
                    {"OUT.TXT", "out.txt"},
                    "\n** Could not open input file OUT.TXT **\n" + help_screen(),
                    1,
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, OutputThatCannotBeOpened) {
    FakeMachine machine;
    machine.files["C:\\WORK\\IN.TXT"].data = input_text;
    // Held under the full upper-case path, though the argument is in lower case; the message must
    // repeat the name as typed.
    machine.unopenable.insert("C:\\WORK\\OUT.TXT");
    std::vector<std::string> arguments{"IN.TXT", "out.txt"};
    EXPECT_EQ(parmel::run_parmel(machine, arguments), 1);
    EXPECT_EQ(machine.stdout_text(),
              "\n** Could not open output file out.txt **\n" + help_screen());
}

TEST(CommandLine, FullDisk) {
    for (bool disk_full_from_start : {false, true}) {
        FakeMachine machine;
        machine.files["C:\\WORK\\IN.TXT"].data = input_text;
        if (disk_full_from_start) {
            machine.full.insert("C:\\WORK\\OUT.TXT");
        } else {
            // The input is 16 bytes, so this is 8, one less than the 9 bytes of the joined text. A
            // longer input that shrinks more in joining could fit into its half and no longer
            // fail.
            machine.disk_space = input_text.size() / 2;
        }
        std::vector<std::string> arguments{"IN.TXT", "OUT.TXT"};
        EXPECT_EQ(parmel::run_parmel(machine, arguments), 1);
        EXPECT_EQ(machine.stdout_text(), "\n** Could not write output file OUT.TXT **\n");
        EXPECT_EQ(machine.files["C:\\WORK\\IN.TXT"].data, input_text);
    }
}

TEST(ColumnValue, ReadsAsAtoiInSixteenBits) {
    struct Case {
        const char* text;
        int16_t expected;
    };
    // Values keep their low sixteen bits, read as signed: 65541 is 65536 + 5 and gives 5, 32768
    // becomes -32768, and -65535 becomes 1. Leading blanks and tabs are skipped, reading stops at
    // the first character that is no digit, and a sign must touch its digits, so "- 5" gives 0.
    for (const Case& test : {Case{"5", 5}, Case{"", 0}, Case{"x5", 0}, Case{"  \t12", 12},
                             Case{"+7", 7}, Case{"-3", -3}, Case{"12ab", 12}, Case{"5,9", 5},
                             Case{"32767", 32767}, Case{"32768", -32768}, Case{"65541", 5},
                             Case{"-65535", 1}, Case{"- 5", 0}, Case{"1048583", 7}}) {
        EXPECT_EQ(dos::decimal_value(test.text), test.expected) << test.text;
    }
}

TEST(Options, FillSettings) {
    parmel::JoinSettings settings;
    // Letters come in both cases, and the negative column must be stored as given, not refused.
    std::vector<std::string> arguments{"/b", "/C", "/l", "/X3", "/x-2", "IN", "OUT"};
    ASSERT_EQ(parmel::read_options(arguments, settings), parmel::OptionsResult::Read);
    EXPECT_FALSE(settings.reduce_blanks);
    EXPECT_FALSE(settings.write_cr);
    EXPECT_FALSE(settings.write_lf);
    EXPECT_EQ(settings.column_rule, parmel::ColumnRule::JoinUnlisted);
    // Ends the test on a wrong count, before entries that were never filled are compared.
    ASSERT_EQ(settings.column_count, 2u);
    EXPECT_EQ(settings.columns[0], 3);
    EXPECT_EQ(settings.columns[1], -2);
    EXPECT_EQ(settings.input_name, "IN");
    EXPECT_EQ(settings.output_name, "OUT");
    EXPECT_FALSE(settings.help_requested);
}

}  // namespace
