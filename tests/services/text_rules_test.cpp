// SPDX-License-Identifier: BSD-2-Clause
// The host-independent rules of the layer: DOS wildcards, directory parts, the command-tail
// splitter and the exit-status mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos.h"
#include "fake_machine.h"

namespace {

using testing_support::visible;

// Checks the layer's text functions by calling them directly, mostly from tables of an input and
// its expected answer. The cases cover wildcard matching, directory parts, the two argument
// splitters, quoting and exit statuses. Quoting and the command-line splitter are also checked
// against each other: what one writes, the other must read back unchanged. Failure messages pass
// their text through visible().
struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(WildcardMatch, FollowsTheDosFieldRules) {
    // The long names differ from the long pattern in case alone, or by one character after 200
    // equal ones, so a match that looked only at a shorter leading part would be caught.
    const std::string long_name(200, 'q');
    const std::string long_c = long_name + ".c", long_upper = long_name + ".C";
    const std::string longer_c = long_name + "r.c";
    // The last dot divides name from extension: "x.*" refuses "x.y.h", whose name field is "x.y",
    // while "x.y.*" takes it. A pattern without a dot takes only names without an extension. A "?"
    // may stand for nothing at the end of a field, so "MAIN?" takes "MAIN"; in "M?IN.C" against
    // "MIN.C" it uses up the "I", and the next "I" then meets "N".
    const WildcardCase cases[] = {
        {"*.*", "MAIN.C", true},
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".profile", true},
        {"*", "README", true},
        {"*", "MAIN.C", false},
        {"*", "archive.tar.gz", false},
        {"MAIN.c*", "MAIN.C", true},
        {"MAIN.c*", "main.cpp", true},
        {"MAIN.c*", "MAIN.CXX", true},
        {"MAIN.c*", "MAIN", false},
        {"MAIN.c*", "MAIN.H", false},
        {"MAIN.c*", "MAINX.C", false},
        {"MAIN?", "MAIN", true},
        {"MAIN?", "MAINS", true},
        {"MAIN?", "MAINST", false},
        {"MAIN?", "MAIN.C", false},
        {"M?IN.C", "MAIN.C", true},
        {"M?IN.C", "MIN.C", false},
        {"*.H", "dos.h", true},
        {"*.H", "dos.hpp", false},
        {"*.H", "DOS", false},
        {"*.H", "x.y.h", true},
        {"x.y.*", "x.y.h", true},
        {"x.*", "x.y.h", false},
        {"*.gz", "archive.tar.gz", true},
        {"*.tar", "archive.tar.gz", false},
        {"ma*in.c", "MAXXX.C", true},  // nothing after "*" in a field counts
        {"Main.C", "mAIN.c", true},
        {"MAIN.C", "MAIN.C ", false},
        {"*.C", long_c.c_str(), true},
        {long_upper.c_str(), long_c.c_str(), true},
        {long_upper.c_str(), longer_c.c_str(), false},
        {"\xE4*.*", "\xC4.C", false},  // only a to z fold
    };
    for (const WildcardCase& test : cases) {
        EXPECT_EQ(dos::wildcard_match(test.pattern, test.name), test.matches)
            << "pattern " << visible(test.pattern) << " name " << visible(test.name);
    }
}

TEST(DirectoryPart, EndsAtTheLastSeparatorOrDrive) {
    // The separator or colon stays in the result, so a file name can be appended directly. Both
    // slashes count, and the last one of either kind decides: "a/b\c.c" gives "a/b\".
    const std::pair<const char*, const char*> cases[] = {
        {"SRC\\*.C", "SRC\\"}, {"a/b\\c.c", "a/b\\"}, {"A:X.C", "A:"},
        {"A:\\X.C", "A:\\"},   {"X.C", ""},           {"", ""},
        {"C:", "C:"},          {"\\", "\\"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(dos::directory_part(path), expected) << visible(path);
    }
}

struct TailCase {
    const char* tail;
    std::vector<std::string> texts;
    // Parallel to texts, one flag for each argument; a quoted argument may have an empty text.
    std::vector<bool> quoted;
};

TEST(SplitCommandTail, BlanksQuotesAndBackslashQuote) {
    // A quote opens an argument only at its start, so ab"cd ef" splits at the blank and keeps both
    // quotes. The closing quote ends the argument even with no blank after it: "q"rest gives q and
    // rest. Tabs do not separate. In "back\\" the first backslash is kept and the second makes the
    // quote literal, so the argument runs to the end of the tail as back\".
    const TailCase cases[] = {
        {"", {}, {}},
        {"   ", {}, {}},
        {" one  two ", {"one", "two"}, {false, false}},
        {"a\tb c", {"a\tb", "c"}, {false, false}},
        {"\"two words\" x", {"two words", "x"}, {true, false}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}, {true}},
        {"\"\" x", {"", "x"}, {true, false}},
        {"\"open ended", {"open ended"}, {true}},
        {"ab\"cd ef\"", {"ab\"cd", "ef\""}, {false, false}},
        {"a\\\"b", {"a\\\"b"}, {false}},
        {"\"q\"rest", {"q", "rest"}, {true, false}},
        {"\"back\\\\\"", {"back\\\""}, {true}},
    };
    for (const TailCase& test : cases) {
        std::vector<dos::TailArgument> arguments = dos::split_command_tail(test.tail);
        std::vector<std::string> texts;
        std::vector<bool> quoted;
        for (const auto& argument : arguments) {
            texts.push_back(visible(argument.text));
            quoted.push_back(argument.quoted);
        }
        std::vector<std::string> expected;
        // The expected texts take the same form as the results above; comparing raw text with
        // visible() output could fail on equal arguments.
        for (const auto& text : test.texts) expected.push_back(visible(text));
        EXPECT_EQ(texts, expected) << "tail " << visible(test.tail);
        EXPECT_EQ(quoted, test.quoted) << "tail " << visible(test.tail);
    }
}

TEST(SplitCommandTail, KeepsAtMostNineteenArgumentsAfterTheProgram) {
    std::string tail;
    for (int index = 1; index <= 25; ++index) tail += " a" + std::to_string(index);
    std::vector<dos::TailArgument> arguments = dos::split_command_tail(tail);
    ASSERT_EQ(arguments.size(), 19u);
    // The first nineteen are kept and a20 to a25 dropped; the calls below show that the second
    // parameter replaces this limit.
    EXPECT_EQ(arguments.back().text, "a19");
    EXPECT_EQ(dos::split_command_tail(tail, 3).size(), 3u);
    EXPECT_EQ(dos::split_command_tail(tail, 100).size(), 25u);
}

// The command processor's reading: backslash runs before a quote are halved inside quotes, so
// that a quoted argument can end in a backslash; elsewhere it reads as the tail splitter.
TEST(SplitCommandLine, HalvesBackslashRunsBeforeAQuote) {
    // Two backslashes before a quote give one backslash, and the quote closes: "a b\\" reads as a
    // b\. Three give a backslash and a literal quote. Backslashes with no quote after them, or
    // outside quotes, stay as they are.
    const TailCase cases[] = {
        {"\"a b\\\\\" x", {"a b\\", "x"}, {true, false}},
        {"\"a\\\\\\\"b\"", {"a\\\"b"}, {true}},
        {"\"a\\b\\\\c\"", {"a\\b\\\\c"}, {true}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}, {true}},
        {"a\\\\\"b c", {"a\\\\\"b", "c"}, {false, false}},
        {"\"\\\\\\\\\"", {"\\\\"}, {true}},
        {"\"open\\", {"open\\"}, {true}},
    };
    for (const TailCase& test : cases) {
        std::vector<std::string> texts;
        std::vector<bool> quoted;
        for (const auto& argument : dos::split_command_line(test.tail)) {
            texts.push_back(visible(argument.text));
            quoted.push_back(argument.quoted);
        }
        std::vector<std::string> expected;
        for (const auto& text : test.texts) expected.push_back(visible(text));
        EXPECT_EQ(texts, expected) << "command " << visible(test.tail);
        EXPECT_EQ(quoted, test.quoted) << "command " << visible(test.tail);
    }
}

// Every argument of up to four characters drawn from the ones that matter comes back from the
// command processor's reading as it was quoted, alone and beside another.
TEST(QuoteCommandArgument, EveryArgumentComesBackAsItWent) {
    const std::string alphabet = "a \"\\|<>";
    std::vector<std::string> arguments{""};
    for (size_t length = 1; length <= 4; ++length) {
        // Collected apart, because appending to arguments inside the loop could move its storage
        // under the iteration.
        std::vector<std::string> longer;
        for (const std::string& shorter : arguments) {
            // arguments holds all the shorter lengths as well; extending only the newest avoids
            // duplicates. Seven characters up to length four make 1 + 7 + 49 + 343 + 2401 = 2801
            // arguments.
            if (shorter.size() != length - 1) continue;
            for (char c : alphabet) longer.push_back(shorter + c);
        }
        arguments.insert(arguments.end(), longer.begin(), longer.end());
    }
    for (const std::string& argument : arguments) {
        std::string quoted = dos::quote_command_argument(argument);
        std::string command = quoted;
        // The argument stands on both sides of a bare "<", so a quote left open or closed too
        // early in the first copy would upset the count or the second copy.
        command += " < ";
        command += quoted;
        std::vector<dos::TailArgument> read = dos::split_command_line(command);
        // Stops the test on a wrong count, before read[2] could index past the end.
        ASSERT_EQ(read.size(), 3u) << visible(argument) << " as " << visible(quoted);
        EXPECT_EQ(read[0].text, argument) << visible(argument) << " as " << visible(quoted);
        EXPECT_EQ(read[2].text, argument) << visible(argument) << " as " << visible(quoted);
    }
}

TEST(QuoteCommandArgument, QuotesOnlyWhatNeedsIt) {
    // Backslashes alone need no quotes. Once a blank forces them, a final backslash is doubled, or
    // it would make the closing quote literal. In a\"b the backslash is doubled and the quote gets
    // one of its own, three in all. An empty argument needs its quotes or it would vanish.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\SRC\\KORVEL.WK1", "C:\\SRC\\KORVEL.WK1"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"a|b\\K", "\"a|b\\K\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"", "\"\""},
    };
    for (const auto& [argument, quoted] : cases) {
        EXPECT_EQ(dos::quote_command_argument(argument), quoted) << visible(argument);
    }
}

TEST(ExitStatus, OutOfRangeGives255) {
    // 256 is the case that matters most: POSIX hands a waiting parent only the low eight bits, so
    // passing it on unchanged would read as 0, success.
    const std::pair<int, int> cases[] = {{-1, 255},  {0, 0},      {1, 1},     {255, 255},
                                         {256, 255}, {1000, 255}, {-300, 255}};
    for (const auto& [status, expected] : cases) {
        EXPECT_EQ(dos::exit_status(status), expected) << status;
    }
}

}  // namespace
