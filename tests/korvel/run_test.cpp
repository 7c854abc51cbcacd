// SPDX-License-Identifier: BSD-2-Clause
// The whole KORVEL run on the fake machine: selection, the files left on every way out, the
// messages of failures, the pager's prompts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "checker_testing.h"
#include "fake_machine.h"
#include "korvel.h"
#include "pager.h"

namespace {

using checker_testing::add;
using checker_testing::crlf;
using checker_testing::install_sort;
using checker_testing::name_record;
using checker_testing::sorted_path;
using checker_testing::survey_header;
using checker_testing::survey_path;
using checker_testing::work_path;
using testing_support::FakeMachine;

// The command for the default work directory, with the full paths that the program uses when it
// knows the current directory.
const std::string sort_text = "SORT < C:\\WORK\\KORVEL.WK1 > C:\\WORK\\KORVEL.WK2";

struct Outcome {
    int status;
    std::string out;
};

// Only the status and the console text are returned. The files a run left stay in the machine,
// where the tests look at them afterwards, so each run gets a machine of its own.
Outcome run(FakeMachine& machine, std::vector<std::string> arguments) {
    int status = korvel::run_korvel(machine, arguments);
    return {status, machine.stdout_text()};
}

// Asks with count, because files[path] would create the entry it is asked about. The path must be
// in the machine's own form, complete and in upper case.
bool has(FakeMachine& machine, const std::string& path) {
    return machine.files.count(path) != 0;
}

TEST(Run, SelectsFilesBySpecificationAndExclusions) {
    FakeMachine machine;
    install_sort(machine);
    add(machine, "MAIN.C", "aa");
    add(machine, "MAIN.CPP", "bb\ncc");
    add(machine, "MAIN.H", "dd");
    add(machine, "TOOL.EXE", "ee");
    add(machine, "NOTE", "ff");
    add(machine, "KEEP.BAK", "gg");
    add(machine, "SECRET.C", "hh", dos::attribute_hidden);
    add(machine, "DEVICE.C", "ii", dos::attribute_system);
    add(machine, "FOLDER.C", "", dos::attribute_directory);
    add(machine, "SUB\\KORVEL.OUT", "jj");
    machine.unopenable.insert("C:\\WORK\\LOCKED.C");
    add(machine, "LOCKED.C", "kk");
    // The seven files are MAIN.C and MAIN.CPP for MAIN, then MAIN.C, MAIN.CPP, MAIN.H and NOTE for
    // "*.*", and MAIN.C once more for the last argument: a file named by several specifications is
    // read each time. Their lines are 3 + 5 + 1 = 9. SUB\*.* adds nothing, since its one file
    // bears the survey's name.
    Outcome outcome = run(machine, {"MAIN", "*.*", "/XBAK", "SUB\\*.*", "MAIN.C"});
    // The file that could not be opened is left out, and the run says so in its status.
    EXPECT_EQ(outcome.status, 1);
    // Only the files found through MAIN, which was written without an extension, have a line of
    // their own here. The others appear in the totals alone.
    EXPECT_BYTES(outcome.out,
                 std::string("\n File MAIN.C -- 1 lines.\n File MAIN.CPP -- 2 lines.") +
                     "\n** Could not open input file LOCKED.C **" +
                     "\nTotal files: 7. Total lines: 9.\n-- Discrepancies found: 0. --");
    // With no discrepancy to report, the survey is removed along with the two work files.
    EXPECT_FALSE(has(machine, work_path));
    EXPECT_FALSE(has(machine, sorted_path));
    EXPECT_FALSE(has(machine, survey_path));
}

// A specification written without "*" or "?" that gives no file is reported, and the run goes
// on and ends with 1; a pattern that matches nothing stays silent.
TEST(Run, NamedFileThatIsNotThereFailsTheRun) {
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::string messages;  // before the totals
        int files;
        int status;
    };
    // A name counts as found when any directory searched has it, so with /S the file DEEP.C in SUB
    // is enough. Directories and files of an excluded extension do not count as found. In the last
    // case A.C and a.c are the same file, read twice and counted twice.
    const Case cases[] = {
        {"missing among found ones",
         {"A.C", "NOSUCH.C", "B.C"},
         "\n** Could not find input file NOSUCH.C **",
         2,
         1},
        {"as written, default extension not shown",
         {"nosuch", "A.C"},
         "\n** Could not find input file nosuch **",
         1,
         1},
        {"a directory named", {"SUB"}, "\n** Could not find input file SUB **", 0, 1},
        {"an excluded file named",
         {"TOOL.EXE", "A.C"},
         "\n** Could not find input file TOOL.EXE **",
         1,
         1},
        {"wildcards that match nothing", {"ZZ*.C", "Q?.C", "A.C"}, "", 1, 0},
        {"found below with /S", {"/S", "DEEP.C"}, "", 1, 0},
        {"missing everywhere with /S",
         {"/S", "NONE.C", "A.C"},
         "\n** Could not find input file NONE.C **",
         1,
         1},
        {"found twice", {"A.C", "a.c"}, "", 2, 0},
    };
    for (const Case& test : cases) {
        FakeMachine machine;
        install_sort(machine);
        add(machine, "A.C", "aa");
        add(machine, "B.C", "bb");
        add(machine, "TOOL.EXE", "cc");
        add(machine, "SUB", "", dos::attribute_directory);
        add(machine, "SUB\\DEEP.C", "dd");
        Outcome outcome = run(machine, test.arguments);
        EXPECT_EQ(outcome.status, test.status) << test.title;
        // All that comes before the totals is compared, so a per-file line would count as a
        // message. The names without an extension in these cases are therefore ones that find
        // nothing.
        EXPECT_BYTES(outcome.out.substr(0, outcome.out.find("\nTotal")), test.messages)
            << test.title;
        EXPECT_NE(outcome.out.find("\nTotal files: " + std::to_string(test.files) + "."),
                  std::string::npos)
            << test.title;
    }
}

// An argument that names a path of the host's own is searched in the form the host gives for
// it, shown and reported as written, and never taken for an option.
TEST(Run, HostPathIsAFileSpecification) {
    FakeMachine machine;
    install_sort(machine);
    add(machine, "SRC\\A.C", "Count count");
    add(machine, "SRC\\SUB\\B.C", "COUNT");
    // The fake host gives its own form for just these two paths. The second leads to a file that
    // does not exist, so that the message can be checked for the path as written.
    machine.host_patterns["/home/me/src/*.c"] = "SRC\\*.C";
    machine.host_patterns["/home/me/src/gone.c"] = "SRC\\GONE.C";
    Outcome outcome = run(machine, {"/S", "/home/me/src/*.c", "/home/me/src/gone.c", "/N"});
    EXPECT_EQ(outcome.status, 1);
    // Count, count and COUNT are three spellings of one name, which makes 2 discrepancies. The
    // missing file sets the status to 1 but does not keep the survey from being written.
    EXPECT_BYTES(outcome.out, std::string("\n** Could not find input file /home/me/src/gone.c **") +
                                  "\nTotal files: 2. Total lines: 2." +
                                  "\n-- Discrepancies found: 2. --" +
                                  "\n-- Full survey is in file C:\\WORK\\KORVEL.OUT --");
    std::string survey = machine.files[survey_path].data;
    // The survey shows the directory the user wrote, in upper case with backslashes, and not the
    // SRC that was searched. Below it comes the subdirectory that /S found.
    EXPECT_NE(survey.find("\\HOME\\ME\\SRC\\A.C"), std::string::npos) << survey;
    EXPECT_NE(survey.find("\\HOME\\ME\\SRC\\SUB\\B.C"), std::string::npos) << survey;
}

TEST(Run, RecordsReachTheWorkFileInCrLf) {
    FakeMachine machine;
    // The sort is made to fail, because a run that succeeds deletes the first work file. The
    // command's status 7 becomes the status of the run.
    machine.command_processor = [](FakeMachine&, std::string_view) { return 7; };
    add(machine, "A.C", "Alpha beta\nGAMMA");
    Outcome outcome = run(machine, {"A.C"});
    EXPECT_EQ(outcome.status, 7);
    // There is a record for each name in the order of the text, with its line number. The source
    // has bare line feeds and none after GAMMA, yet each record ends in CR LF.
    EXPECT_BYTES(machine.files[work_path].data,
                 crlf(name_record("Alpha", "A.C", 1) + name_record("beta", "A.C", 1) +
                      name_record("GAMMA", "A.C", 2)));
}

TEST(Run, DirectoryPartOpensTheFileWhereItWasFound) {
    FakeMachine machine;
    install_sort(machine);
    add(machine, "SUB\\A.C", "Value value");
    // A file of the same name in the current directory is the trap: opened by its bare name, A.C
    // would give "other", which has one spelling and would leave no survey to compare.
    add(machine, "A.C", "other");
    Outcome outcome = run(machine, {"SUB\\A.C"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_BYTES(machine.files[survey_path].data,
                 crlf("      <<< KORVEL Survey >>>\n                   #Occ.\n"
                      "---<File>---  Line if>1 -<Name>-\n"
                      "         A.C     1      Value\n         A.C     1      value\n"));
}

TEST(Run, ExcludedExtensionsAreReadWithAllowAll) {
    FakeMachine machine;
    install_sort(machine);
    add(machine, "TOOL.EXE", "ee");
    add(machine, "A.C", "cc");
    // Without /A, TOOL.EXE would be left out even though "*.*" matches it, and the totals would be
    // 1 and 1.
    EXPECT_BYTES(run(machine, {"/A", "*.*"}).out,
                 std::string("\nTotal files: 2. Total lines: 2.\n-- Discrepancies found: 0. --"));
}

TEST(Run, WorkDirectories) {
    struct Case {
        std::vector<std::string> arguments;
        bool known_current_directory;
        std::string work_path;
        std::string command;
    };
    // The work path is the machine's key, complete and in upper case, while the command keeps the
    // directory as it was written. A single letter stands for a drive, with or without its colon.
    // When the current directory is unknown the command has bare file names, which still lead to
    // C:\WORK. A quote inside a quoted name gets a backslash before it.
    const Case cases[] = {
        {{"/WTMP"}, true, "C:\\WORK\\TMP\\KORVEL.WK1", "SORT < TMP\\KORVEL.WK1 > TMP\\KORVEL.WK2"},
        {{"/WD"}, true, "D:\\KORVEL.WK1", "SORT < D:\\KORVEL.WK1 > D:\\KORVEL.WK2"},
        {{"/WD:"}, true, "D:\\KORVEL.WK1", "SORT < D:\\KORVEL.WK1 > D:\\KORVEL.WK2"},
        {{"/WC:\\SRC\\"},
         true,
         "C:\\SRC\\KORVEL.WK1",
         "SORT < C:\\SRC\\KORVEL.WK1 > C:\\SRC\\KORVEL.WK2"},
        {{}, false, "C:\\WORK\\KORVEL.WK1", "SORT < KORVEL.WK1 > KORVEL.WK2"},
        {{"/Wmy work"},
         true,
         "C:\\WORK\\MY WORK\\KORVEL.WK1",
         "SORT < \"my work\\KORVEL.WK1\" > \"my work\\KORVEL.WK2\""},
        {{"/Wa\"b<c"},
         true,
         "C:\\WORK\\A\"B<C\\KORVEL.WK1",
         "SORT < \"a\\\"b<c\\KORVEL.WK1\" > \"a\\\"b<c\\KORVEL.WK2\""},
        // "|" is a pipe to a DOS command processor: quoted as a blank is.
        {{"/Wa|b"},
         true,
         "C:\\WORK\\A|B\\KORVEL.WK1",
         "SORT < \"a|b\\KORVEL.WK1\" > \"a|b\\KORVEL.WK2\""},
    };
    for (const Case& test : cases) {
        FakeMachine machine;
        machine.current_directory_known = test.known_current_directory;
        // A failing sort leaves the first work file in place to be looked for below and ends the
        // run after this one command.
        machine.command_processor = [](FakeMachine&, std::string_view) { return 1; };
        add(machine, "A.C", "aa");
        std::vector<std::string> arguments = test.arguments;
        arguments.push_back("A.C");
        Outcome outcome = run(machine, arguments);
        EXPECT_EQ(outcome.status, 1) << test.command;
        ASSERT_EQ(machine.commands.size(), 1u) << test.command;
        EXPECT_EQ(machine.commands[0], test.command);
        EXPECT_TRUE(has(machine, test.work_path)) << test.command;
        // The quoting keeps the redirections to the work files whatever their directory.
        std::vector<dos::TailArgument> words = dos::split_command_tail(machine.commands[0], 10);
        // The five words are SORT, "<", the first work file, ">" and the sorted file. A blank or
        // "<" that escaped the quoting would change the number, and words[2] must exist for the
        // next check.
        ASSERT_EQ(words.size(), 5u) << test.command;
        EXPECT_EQ(machine.key(words[2].text), test.work_path);
    }
}

TEST(Run, FailuresToCreateTheFiles) {
    FakeMachine machine;
    machine.unopenable.insert(work_path);
    add(machine, "A.C", "aa");
    Outcome outcome = run(machine, {"A.C"});
    EXPECT_EQ(outcome.status, 1);
    // No totals are printed, as the work file is opened before any source is read. The survey
    // comes after it, which is why there is none.
    EXPECT_BYTES(outcome.out, "\n** Could not open work file " + work_path + " **");
    EXPECT_FALSE(has(machine, survey_path));

    FakeMachine second;
    second.unopenable.insert(survey_path);
    add(second, "A.C", "aa");
    outcome = run(second, {"A.C"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_BYTES(outcome.out, "\n** Could not open output file " + survey_path + " **");
    // The work file had been created by the time the survey failed, and it stays behind empty
    // because nothing had been scanned.
    EXPECT_EQ(second.files[work_path].data, "");
}

const std::string totals = "\nTotal files: 1. Total lines: 1.";

TEST(Run, WaysOutAfterScanning) {
    struct Case {
        const char* title;
        std::function<int(FakeMachine&, std::string_view)> command_processor;
        int status;
        std::string out;
        bool work_left, sorted_left, survey_left;
    };
    // The sort succeeds but writes no record, unlike the case where it succeeds and leaves no file
    // at all.
    auto sort_nothing = [](FakeMachine& fake, std::string_view) {
        fake.files[sorted_path].data = "";
        return 0;
    };
    // The command's status is passed on whole: 0x10F is reported and returned as 271, not cut to
    // its low byte 15. A status of 0 without a sorted file is still a failure, found when that
    // file is opened. Only the last case is a regular end, and the only one that cleans up after
    // itself.
    const Case cases[] = {
        {"command fails", [](FakeMachine&, std::string_view) { return 3; }, 3,
         totals + "\n*** Error 3 executing: " + sort_text, true, false, true},
        {"command cannot start", nullptr, -1, totals + "\n*** Error -1 executing: " + sort_text,
         true, false, true},
        {"command killed", [](FakeMachine&, std::string_view) { return 0x10F; }, 0x10F,
         totals + "\n*** Error 271 executing: " + sort_text, true, false, true},
        {"no sorted file", [](FakeMachine&, std::string_view) { return 0; }, 1,
         totals + "\n** Could not open work file " + sorted_path + " **", true, false, true},
        {"empty sorted file", sort_nothing, 0, totals + "\n-- Discrepancies found: 0. --", false,
         false, false},
    };
    for (const Case& test : cases) {
        FakeMachine machine;
        machine.command_processor = test.command_processor;
        add(machine, "A.C", "Alpha alpha");
        Outcome outcome = run(machine, {"A.C"});
        EXPECT_EQ(outcome.status, test.status) << test.title;
        EXPECT_BYTES(outcome.out, test.out) << test.title;
        EXPECT_EQ(has(machine, work_path), test.work_left) << test.title;
        EXPECT_EQ(has(machine, sorted_path), test.sorted_left) << test.title;
        EXPECT_EQ(has(machine, survey_path), test.survey_left) << test.title;
        if (test.work_left) {
            // After a failure the first work file must still hold all the records, so that nothing
            // of the scan is lost.
            EXPECT_EQ(machine.files[work_path].data,
                      crlf(name_record("Alpha", "A.C", 1) + name_record("alpha", "A.C", 1)));
        }
        if (test.survey_left) {
            // The survey exists from before the scan, but not even its heading is written until
            // the sorted file has been opened.
            EXPECT_EQ(machine.files[survey_path].data, "") << test.title;
        }
    }
}

TEST(Run, NoSourceFileRunsNoSort) {
    FakeMachine machine;
    install_sort(machine);
    // The "?" makes this a pattern, so finding nothing is no error. With a plain name the status
    // would be 1.
    Outcome outcome = run(machine, {"/C", "NOTHING?.C"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_BYTES(outcome.out, std::string("\nTotal files: 0. Total lines: 0."));
    EXPECT_TRUE(machine.commands.empty());
    // The work file and the survey opened before the search are both removed again, and no count
    // of discrepancies is printed.
    EXPECT_TRUE(machine.files.empty());
}

TEST(Run, FullDisk) {
    // The first work file: its close reports the failed write after the totals.
    FakeMachine machine;
    install_sort(machine);
    machine.full.insert(work_path);
    add(machine, "A.C", "Alpha alpha");
    Outcome outcome = run(machine, {"A.C"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_BYTES(outcome.out, totals + "\n** Could not write work file " + work_path + " **");
    // The sort must not run on a work file that is missing records, since its result would look
    // complete.
    EXPECT_TRUE(machine.commands.empty());
    EXPECT_TRUE(has(machine, work_path) && has(machine, survey_path));

    // A large scan meets the full disk before its end and stops there.
    FakeMachine large;
    install_sort(large);
    large.disk_space = 64 * 1024;
    std::string text;
    // Each of the 20000 names becomes a record with a name field of 31 characters, over 600000
    // bytes in all, so the 64 KB are used up long before the end of A.C.
    for (int i = 0; i < 20000; ++i) text += "name ";
    add(large, "A.C", text);
    add(large, "B.C", "other");
    outcome = run(large, {"/F", "*.C"});
    EXPECT_EQ(outcome.status, 1);
    // /F asks for a line for each file, and neither A.C nor B.C has one, nor are there totals: the
    // scan stopped inside the first file.
    EXPECT_BYTES(outcome.out, "\n** Could not write work file " + work_path + " **");
    EXPECT_TRUE(has(large, work_path) && has(large, survey_path));

    // The survey file.
    FakeMachine survey;
    install_sort(survey);
    survey.full.insert(survey_path);
    add(survey, "A.C", "Alpha alpha");
    outcome = run(survey, {"/N", "A.C"});
    EXPECT_EQ(outcome.status, 1);
    // The scan and the sort are done by now, so the totals stand, but no count of discrepancies
    // follows. Both work files are kept beside the incomplete survey.
    EXPECT_BYTES(outcome.out, totals + "\n** Could not write output file " + survey_path + " **");
    EXPECT_TRUE(has(survey, work_path) && has(survey, sorted_path) && has(survey, survey_path));
}

TEST(Run, OccurrenceLimit) {
    for (int count : {7500, 7501}) {
        FakeMachine machine;
        install_sort(machine);
        std::string text;
        // One "same" a line and a last "Same" without a line end give exactly count places on
        // count lines, all of one name. The single "Same" makes the name discrepant, so that it
        // has to be reported at all.
        for (int i = 0; i < count - 1; ++i) text += "same\n";
        text += "Same";
        add(machine, "A.C", text);
        Outcome outcome = run(machine, {"A.C"});
        std::string lines = "\nTotal files: 1. Total lines: " + std::to_string(count) + ".";
        if (count == 7500) {
            EXPECT_EQ(outcome.status, 0);
            // Only the start is compared here, as what matters is that 7500 places are still
            // accepted and the listing begins.
            const std::string start = lines + "\nOccurrences|Name________";
            EXPECT_BYTES(outcome.out.substr(0, start.size()), start);
            EXPECT_FALSE(has(machine, work_path));
        } else {
            EXPECT_EQ(outcome.status, 1);
            // The sort orders the lines of the name by line number, so the 7501st is Same.
            EXPECT_BYTES(outcome.out, lines +
                                          "\n*** Exceeded 7500 max occurrences of same name: Same" +
                                          std::string(28, ' '));
            EXPECT_TRUE(has(machine, work_path) && has(machine, sorted_path));
            // The heading is written before the first name is gathered, and the name that passes
            // the limit adds nothing to it.
            EXPECT_BYTES(machine.files[survey_path].data, crlf(survey_header));
        }
    }
}

// With /U a name has any number of places: past the table's 7500 it is sorted through a spill
// file and reported in full; within them /U changes no byte.
TEST(Run, UnlimitedPlaces) {
    for (int count : {7500, 7501, 12000}) {
        FakeMachine machine;
        install_sort(machine);
        std::string text;
        for (int i = 0; i < count - 1; ++i) text += "same\n";
        text += "Same";
        add(machine, "A.C", text);
        Outcome outcome = run(machine, {"/U", "A.C"});
        char listing[120];
        // Two listing lines of 44 characters each, a line end, 11 for the number, the bar and 31
        // for the name, need 89 bytes with the closing zero.
        std::snprintf(listing, sizeof listing, "\n%11d|%-31s\n%11d|%-31s", 1, "Same", count - 1,
                      "same");
        EXPECT_EQ(outcome.status, 0) << count;
        EXPECT_BYTES(outcome.out,
                     "\nTotal files: 1. Total lines: " + std::to_string(count) +
                         ".\nOccurrences|Name________" + listing +
                         "\n-- Discrepancies found: 1. --\n-- Full survey is in file " +
                         survey_path + " --");
        char line[80];
        // Same stands on the last line of the source but comes first in the survey, because 'S'
        // sorts before 's'. The places of each spelling follow together, in rising line order.
        std::snprintf(line, sizeof line, "\n         A.C%6d      Same", count);
        std::string survey =
            "      <<< KORVEL Survey >>>\n                   #Occ.\n"
            "---<File>---  Line if>1 -<Name>-" +
            std::string(line);
        for (int i = 1; i < count; ++i) {
            std::snprintf(line, sizeof line, "\n         A.C%6d      same", i);
            survey += line;
        }
        EXPECT_BYTES(machine.files[survey_path].data, crlf(survey + "\n")) << count;
        // The sorted work file gives each spelling's places in order: no second sort.
        EXPECT_EQ(machine.commands.size(), 1u) << count;
        std::vector<std::string> left;
        for (const auto& [path, file] : machine.files) left.push_back(path);
        // Only the source and the survey may remain: every work file, the spill file included, is
        // gone after a success. The paths come in the map's own order, which puts A.C before
        // KORVEL.OUT.
        EXPECT_EQ(left, (std::vector<std::string>{"C:\\WORK\\A.C", survey_path})) << count;
        if (count == 7500) {
            // The comparison is possible at 7500 only, the largest number that a run without /U
            // reports.
            FakeMachine limited;
            install_sort(limited);
            add(limited, "A.C", text);
            Outcome without = run(limited, {"A.C"});
            EXPECT_EQ(without.status, outcome.status);
            EXPECT_BYTES(without.out, outcome.out);
            EXPECT_BYTES(limited.files[survey_path].data, machine.files[survey_path].data);
        }
    }
}

// The spill file's own failures end the run like the first work file's.
TEST(Run, SpillFailures) {
    struct Case {
        const char* title;
        std::function<void(FakeMachine&)> prepare;
        int status;
        std::string message;
    };
    const std::string spill = "C:\\WORK\\KORVEL.WK3";
    const Case cases[] = {
        {"spill file cannot be created",
         [&spill](FakeMachine& machine) { machine.unopenable.insert(spill); }, 1,
         "\n** Could not open work file " + spill + " **"},
        {"spill file full", [&spill](FakeMachine& machine) { machine.full.insert(spill); }, 1,
         "\n** Could not write work file " + spill + " **"},
        {"sort of the spill's copy fails",
         [](FakeMachine& machine) {
             // The sorted work file keeps each name's lines in reverse order, so that the places
             // of the large name must be sorted again.
             machine.command_processor = [](FakeMachine& fake, std::string_view command) {
                 // Both sorts go through this one function. Only the second names KORVEL.WK4, so
                 // this check has to come first, and the status 5 can then only stem from the sort
                 // of the copy.
                 if (command.find("WK4") != std::string_view::npos) return 5;
                 std::vector<std::string> lines =
                     checker_testing::split_lines(fake.files[work_path].data);
                 std::reverse(lines.begin(), lines.end());
                 // The comparison sees the 31 characters of the name alone, in upper case. As the
                 // sort is stable, lines of equal names keep the reversed order, with the last
                 // place first.
                 std::stable_sort(lines.begin(), lines.end(),
                                  [](const std::string& a, const std::string& b) {
                                      return checker_testing::upper(a.substr(0, 31)) <
                                             checker_testing::upper(b.substr(0, 31));
                                  });
                 fake.files[sorted_path].data.clear();
                 for (const std::string& line : lines) fake.files[sorted_path].data += line;
                 return 0;
             };
         },
         5, "\n*** Error 5 executing: SORT < C:\\WORK\\KORVEL.WK4 > C:\\WORK\\KORVEL.WK3"},
    };
    for (const Case& test : cases) {
        FakeMachine machine;
        install_sort(machine);
        // This comes after install_sort because the third case puts its own command processor in
        // place of the one installed.
        test.prepare(machine);
        std::string text;
        // With the "Same" added below there are 8001 places, more than the 7500 of the table, so
        // /U has to use the spill file.
        for (int i = 0; i < 8000; ++i) text += "same\n";
        add(machine, "A.C", text + "Same");
        Outcome outcome = run(machine, {"/U", "/N", "A.C"});
        EXPECT_EQ(outcome.status, test.status) << test.title;
        // The whole output is compared: the failure comes right after the totals, with no count of
        // discrepancies before or after it.
        EXPECT_BYTES(outcome.out, "\nTotal files: 1. Total lines: 8001." + test.message)
            << test.title;
        EXPECT_TRUE(has(machine, work_path) && has(machine, sorted_path)) << test.title;
    }
}

TEST(Run, PerFileLineShowsTheWholeLineCount) {
    FakeMachine machine;
    install_sort(machine);
    // 70000 is more than 16 bits hold, and a count kept in them would show 4464. The name is given
    // as BIG, without its extension, to get the per-file line.
    add(machine, "BIG.C", std::string(70000, '\n'));
    EXPECT_BYTES(run(machine, {"BIG"}).out,
                 std::string("\n File BIG.C -- 70000 lines.\nTotal files: 1. Total lines: 70000."
                             "\n-- Discrepancies found: 0. --"));
}

TEST(Pager, PageLengthFromTheConsole) {
    // The length is the number of rows less 3, as 43 gives 40. A display of 10 rows gets 22 and
    // not 7, the same as a 25-row one. The 0 stands for a machine whose display was not set.
    const std::pair<int, int> cases[] = {{25, 22}, {43, 40}, {50, 47}, {10, 22}, {0, 22}, {26, 23}};
    for (const auto& [rows, length] : cases) {
        FakeMachine machine;
        if (rows > 0) machine.set_display(rows, 80);
        EXPECT_EQ(korvel::console_page_length(machine), length) << rows;
    }
    FakeMachine silent;
    silent.set_display(50, 80);
    // The 50 rows are set but the display does not answer when asked, so the length falls back to
    // 22 and not 47.
    silent.display_answers = false;
    EXPECT_EQ(korvel::console_page_length(silent), 22);
}

TEST(Pager, PromptsBeforeEveryPageLengthPlusTwoLines) {
    FakeMachine machine;
    machine.keys = "xy";
    // The counter belongs to the caller and is changed by each call, which is how separate parts
    // of the output can share one page.
    int16_t count = 0;
    std::string expected;
    for (int line = 1; line <= 60; ++line) {
        korvel::page_count_line(machine, 22, count);
        if (line == 24 || line == 48) expected += "\n<More>";
        machine.standard_output().write("\nL");
        expected += "\nL";
    }
    EXPECT_BYTES(machine.stdout_text(), expected);
    EXPECT_EQ(machine.keys_read, 2);
    // A prompt that finds no key left goes on at once.
    count = 0;
    machine.keys.clear();
    for (int line = 1; line <= 24; ++line) korvel::page_count_line(machine, 22, count);
    // The first two entries are from the loop above. The third shows that the pager did ask for a
    // key, although there was none to read.
    EXPECT_EQ(machine.output_at_key.size(), 3u);
}

TEST(Pager, PerFileAndListingLinesShareOneCounter) {
    FakeMachine machine;
    install_sort(machine);
    machine.set_display(25, 80);
    machine.keys = "aaaa";
    // Two-digit numbers from 10 on keep the names in the same order whether sorted or as added. An
    // empty file counts as one line, which gives the total of 21 lines with Z.C.
    for (int i = 0; i < 20; ++i) add(machine, "F" + std::to_string(10 + i) + ".C", "");
    // Five spellings of one name give five listing lines.
    add(machine, "Z.C", "Name NAme NAMe NAME nAME");
    Outcome outcome = run(machine, {"/F", "*.C"});
    EXPECT_EQ(outcome.status, 0);
    // 21 per-file lines and the totals line come before the listing, so the prompt falls
    // before its second spelling line, the 24th counted line.
    std::string expected;
    for (int i = 0; i < 20; ++i)
        expected += "\n File F" + std::to_string(10 + i) + ".C -- 1 lines.";
    expected += "\n File Z.C -- 1 lines.\nTotal files: 21. Total lines: 21.";
    expected += "\nOccurrences|Name________";
    // Byte order puts capitals before small letters at the first difference: NAME before NAMe for
    // the 'E', NAMe before NAme for the 'M', and nAME last.
    const char* spellings[] = {"NAME", "NAMe", "NAme", "Name", "nAME"};
    for (int i = 0; i < 5; ++i) {
        // The heading of the listing is not counted: 21 file lines and the totals make 22, NAME is
        // the 23rd and NAMe the 24th.
        if (i == 1) expected += "\n<More>";
        char line[80];
        std::snprintf(line, sizeof line, "\n%11d|%-31s", 1, spellings[i]);
        expected += line;
    }
    expected += "\n-- Discrepancies found: 4. --\n-- Full survey is in file " + survey_path + " --";
    EXPECT_BYTES(outcome.out, expected);
    ASSERT_EQ(machine.output_at_key.size(), 1u);
    // The entry is the length of the output when the key was asked for, so the prompt must already
    // be written by then, or the user would wait before a screen that says nothing.
    EXPECT_TRUE(outcome.out.substr(0, machine.output_at_key[0]).ends_with("\n<More>"));
}

}  // namespace
