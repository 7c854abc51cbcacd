// SPDX-License-Identifier: BSD-2-Clause
// The option pass: every /X slot rule, the flags, /M, /W, and the help and listing decisions.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_machine.h"
#include "korvel.h"
#include "process.h"
#include "selection.h"

namespace {

using korvel::OptionOutcome;
using korvel::RunSettings;

// Starts from default settings on each call, so nothing carries over from one case to the next.
// The outcome of the pass is dropped; the help decision is tested separately.
RunSettings settings_after(std::vector<std::string> arguments) {
    RunSettings settings;
    korvel::read_options(arguments, settings);
    return settings;
}

// The extra exclusions up to the list's NUL.
std::string extra_list(const RunSettings& settings) {
    return std::string(settings.extra_exclusions.c_str());
}

struct SlotCase {
    std::vector<std::string> arguments;
    std::string slots;  // up to the list's NUL
};

TEST(ExtraExclusions, FollowTheSlotRules) {
    // Each extension takes a slot of three characters, in capitals. A short one is filled with
    // blanks when a comma follows, so "/XO,BAK" gives "O  BAK", but stays short at the end, as in
    // "BAKO". A longer one is cut: "/xab,cdef,g" becomes "AB ", "CDE" and "G". A comma right after
    // /X leaves the list empty, and a later /X replaces the whole list of an earlier one.
    const SlotCase cases[] = {
        {{}, ""},
        {{"/Xbak"}, "BAK"},
        {{"/Xbackup"}, "BAC"},
        {{"/XBAK,O"}, "BAKO"},
        {{"/XO,BAK"}, "O  BAK"},
        {{"/X,BAK"}, ""},
        {{"/XBAK,,TMP"}, "BAK   TMP"},
        {{"/XBAK,"}, "BAK"},
        {{"/XO,"}, "O  "},
        {{"/XBAK", "A.C", "/XTMP"}, "TMP"},
        {{"/XBAK", "/X"}, ""},
        {{"/xab,cdef,g"}, "AB CDEG"},
    };
    for (const SlotCase& test : cases) {
        std::string shown;
        for (const std::string& argument : test.arguments) shown += argument + " ";
        EXPECT_EQ(extra_list(settings_after(test.arguments)), test.slots) << shown;
    }
}

TEST(ExtraExclusions, MatchWholeSlotsOnly) {
    // /A switches the standard exclusions off, so that only the extra list can decide; otherwise
    // X.OBJ would be excluded by the standard list. Here it begins with the short last slot "O"
    // and still must not match.
    RunSettings settings = settings_after({"/XBAK,O", "/A"});
    EXPECT_TRUE(korvel::excluded(settings, "X.BAK"));
    EXPECT_TRUE(korvel::excluded(settings, "X.O"));
    EXPECT_FALSE(korvel::excluded(settings, "X.OBJ"));
    EXPECT_FALSE(korvel::excluded(settings, "X.BA"));
    // A short extension that does not end the list still excludes exactly itself.
    settings = settings_after({"/XO,BAK", "/A"});
    EXPECT_TRUE(korvel::excluded(settings, "X.O"));
    EXPECT_TRUE(korvel::excluded(settings, "X.BAK"));
    EXPECT_FALSE(korvel::excluded(settings, "X.OB"));
    // A slot of blanks excludes nothing.
    settings = settings_after({"/XBAK,,TMP", "/A"});
    EXPECT_FALSE(korvel::excluded(settings, "X.C"));
    EXPECT_TRUE(korvel::excluded(settings, "X.TMP"));
}

TEST(StandardExclusions, ApplyToThreeLetterExtensionsUnlessAllowAll) {
    RunSettings standard;
    for (const char* name :
         {"A.EXE", "A.COM", "A.OBJ", "A.MIX", "A.LIB", "A.ZIP", "A.ARC", "A.BAT", "A.OVL", "A.DLL",
          "A.DOC", "A.DOT", "A.WRI", "A.BMP", "A.GIF", "A.JPG", "A.PPT", "A.XLS"}) {
        EXPECT_TRUE(korvel::excluded(standard, name)) << name;
        EXPECT_FALSE(korvel::excluded(settings_after({"/A"}), name)) << name;
    }
    // None of these has a full three-letter extension from the standard list. A.EX and A.E are
    // only beginnings of EXE and must not match it.
    for (const char* name : {"A.C", "A.CPP", "A", "A.EX", "A.E", "README", "A.H"}) {
        EXPECT_FALSE(korvel::excluded(standard, name)) << name;
    }
    // The program's own files stay excluded even under /A, the two work files among them.
    for (const char* name : {"KORVEL.OUT", "KORVEL.WK1", "KORVEL.WK2"}) {
        EXPECT_TRUE(korvel::excluded(settings_after({"/A"}), name)) << name;
    }
}

TEST(Options, SetTheirSettings) {
    RunSettings start;
    EXPECT_EQ(start.minimum_name_length, 2);
    EXPECT_TRUE(start.console_listing);
    EXPECT_FALSE(start.allow_all || start.comments || start.quotes || start.per_file_count);

    // Small letters work like capitals, and options may stand between file names. /n is the one
    // that turns a setting off, and /AX still counts as /A in spite of the letter after it.
    RunSettings settings = settings_after({"MAIN", "/c", "X.C", "/q", "/f", "/n", "/AX"});
    EXPECT_TRUE(settings.comments);
    EXPECT_TRUE(settings.quotes);
    EXPECT_TRUE(settings.per_file_count);
    EXPECT_FALSE(settings.console_listing);
    EXPECT_TRUE(settings.allow_all);

    // Only the first letter after the slash chooses the option, so /CQ sets comments and leaves
    // quotes alone. A bare slash and unknown letters or digits are passed over.
    settings = settings_after({"/CQ", "/", "/Z", "/1"});
    EXPECT_TRUE(settings.comments);
    EXPECT_FALSE(settings.quotes);
}

TEST(Options, MinimumNameLength) {
    // The number is read up to the first character that does not belong to it, and no number gives
    // 0. The value wraps to 16 signed bits: 65537 - 65536 is 1, and 40000 - 65536 is -25536.
    const std::pair<std::string, int> cases[] = {
        {"/M1", 1},   {"/M", 0},   {"/M32", 32},    {"/Mx", 0},     {"/M 7", 7},
        {"/M-3", -3}, {"/M+4", 4}, {"/M12abc", 12}, {"/M65537", 1}, {"/M40000", -25536},
    };
    for (const auto& [argument, value] : cases) {
        EXPECT_EQ(settings_after({argument}).minimum_name_length, value) << argument;
    }
    EXPECT_EQ(settings_after({"/M5", "/M3"}).minimum_name_length, 3);
}

TEST(Options, WorkDirectory) {
    // A single letter is taken as a drive and gets a colon, while longer text is kept as typed,
    // small letters included.
    const std::pair<std::string, std::string> cases[] = {
        {"/WD", "D:"}, {"/WC:", "C:"}, {"/WTMP", "TMP"}, {"/W", ""}, {"/Wc:\\src\\", "c:\\src\\"},
    };
    for (const auto& [argument, value] : cases) {
        EXPECT_EQ(settings_after({argument}).work_directory, value) << argument;
    }
    EXPECT_EQ(settings_after({"/WA", "/WTMP"}).work_directory, "TMP");
}

TEST(Options, HelpDecision) {
    // Help is shown for an empty command line or for /? anywhere on it, but an option alone, such
    // as /C, carries on. /A! wins over /? and over file names.
    const std::pair<std::vector<std::string>, OptionOutcome> cases[] = {
        {{}, OptionOutcome::show_help},
        {{"/?"}, OptionOutcome::show_help},
        {{"MAIN", "/?"}, OptionOutcome::show_help},
        {{"/C"}, OptionOutcome::carry_on},
        {{"MAIN"}, OptionOutcome::carry_on},
        {{"/A!"}, OptionOutcome::list_exclusions},
        {{"/?", "/A!"}, OptionOutcome::list_exclusions},
        {{"/a!", "MAIN"}, OptionOutcome::list_exclusions},
    };
    for (const auto& [arguments, outcome] : cases) {
        RunSettings settings;
        EXPECT_EQ(korvel::read_options(arguments, settings), outcome) << arguments.size();
    }
}

TEST(Options, ListingAfterHelpGivesOnlyTheListing) {
    testing_support::FakeMachine machine;
    std::vector<std::string> arguments{"/?", "/A!", "MAIN"};
    EXPECT_EQ(korvel::run_korvel(machine, arguments), 0);
    // A row holds 16 extensions, so the 18 of them need a second one, and a blank follows each,
    // the last included.
    const std::string expected =
        "\n-- Extensions normally excluded:\n"
        "\n   EXE COM OBJ MIX LIB ZIP ARC BAT OVL DLL DOC DOT WRI BMP GIF JPG "
        "\n   PPT XLS ";
    EXPECT_BYTES(machine.stdout_text(), expected);
    EXPECT_TRUE(machine.files.empty());
}

TEST(Options, HelpCreatesNothing) {
    // The first element names its type in full because the list's element type is deduced from it;
    // the inner braces alone could not supply one.
    for (std::vector<std::string> arguments : {std::vector<std::string>{}, {"/?", "MAIN"}}) {
        testing_support::FakeMachine machine;
        EXPECT_EQ(korvel::run_korvel(machine, arguments), 0);
        EXPECT_TRUE(machine.files.empty());
        std::string help = testing_support::read_file(KORVEL_HELP_TEXT);
        EXPECT_BYTES(machine.stdout_text(), help);
    }
}

}  // namespace
