// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's run on the fake machine when a source or the sorted work file fails to read, when a
// found name holds control bytes, when another run holds the work directory and when a link
// stands in place of a file the run creates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker_testing.h"
#include "fake_machine.h"
#include "korvel.h"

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

// Calls the program's entry point in this process and returns its exit status; whatever else a
// case checks, such as output, files, commands and locks, is read back from the fake machine
// afterwards.
int run(FakeMachine& machine, const std::vector<std::string>& arguments) {
    return korvel::run_korvel(machine, arguments);
}

// The first work file as the sort found it.
void keep_work_file(FakeMachine& machine, std::string& kept) {
    // The lambda writes through a reference, so the caller's string has to live until the run is
    // over. Each command overwrites it. The sorted lines go to the second work file, which is
    // where the run looks for them after the sort.
    machine.command_processor = [&kept](FakeMachine& fake, std::string_view command) {
        kept = fake.files[fake.key("C:\\WORK\\KORVEL.WK1")].data;
        fake.files[fake.key("C:\\WORK\\KORVEL.WK2")].data =
            checker_testing::sorted_text(checker_testing::split_lines(kept));
        // An empty command is answered with 1 and any other with 0, the status of a sort that
        // succeeded.
        return command.empty() ? 1 : 0;
    };
}

// A.C and C.C are scanned on either side of the failing B.C and hold two spellings of one name, so
// one discrepancy is expected whatever B.C had delivered before its error.
TEST(ReadErrors, AFailingSourceIsLeftOutAndTheRunEndsWithOne) {
    // Enough records before the failing file that the work file has been written out to disk
    // in part, so that leaving them out has to cut the file back.
    std::string many;
    for (int i = 0; i < 3000; ++i) many += "Many ";
    struct Case {
        const char* name;
        std::string failing_text;
        size_t error_after;
        std::string before;  // a file scanned before the failing one
    };
    // The offsets count bytes of B.C. In "valueXYZ other", 5 cuts the first name down to "value",
    // which must not be recorded as a name. In "value\nvalue more", 8 is the six bytes of the
    // first line and two more, so a complete name was already read and has to be taken back.
    const Case cases[] = {
        {"at the start", "value", 0, ""},
        {"in the middle of a name", "valueXYZ other\n", 5, ""},
        {"after a line", "value\nvalue more\n", 8, ""},
        {"with the work file written out before", "value\nmore value\n", 9, many},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        FakeMachine machine;
        std::string sorted_input;
        keep_work_file(machine, sorted_input);
        add(machine, "A.C", test.before + "Value");
        add(machine, "B.C", test.failing_text);
        add(machine, "C.C", "value");
        machine.read_error_after[machine.key("B.C")] = test.error_after;
        int status = run(machine, {"/F", "*.C"});
        const std::string message = "\n** Could not read input file B.C **";
        // The text put before "Value" has no line break, so A.C is one line long with the 3000
        // names as well as without them.
        int many_lines = 1;
        std::string expected = "\n File A.C -- " + std::to_string(many_lines) + " lines.";
        expected += message;
        // B.C adds to neither total, even where a whole line of it was read: one line of A.C and
        // one of C.C make 2. The name "Many" is not listed because it has a single spelling.
        expected +=
            "\n File C.C -- 1 lines.\nTotal files: 2. Total lines: 2."
            "\nOccurrences|Name________\n          1|Value                          "
            "\n          1|value                          "
            "\n-- Discrepancies found: 1. --\n-- Full survey is in file ";
        expected += survey_path + " --";
        EXPECT_BYTES(machine.stdout_text(), expected);
        EXPECT_EQ(status, 1);
        std::string records;
        if (!test.before.empty()) {
            for (int i = 0; i < 3000; ++i) records += name_record("Many", "A.C", 1);
        }
        records += name_record("Value", "A.C", 1) + name_record("value", "C.C", 1);
        EXPECT_BYTES(sorted_input, crlf(records));
        // The host's reason is asked for right after the message.
        std::string out = machine.stdout_text();
        // This has to stop the case on failure, since the next line reads element 0. The recorded
        // value is compared with the length of the output up to the end of the message.
        ASSERT_EQ(machine.output_at_explain.size(), 1u);
        EXPECT_EQ(machine.output_at_explain[0], out.find(message) + message.size());
    }
}

TEST(ReadErrors, AnUnopenableSourceEndsTheRunWithOneAlsoWhenNothingWasRead) {
    FakeMachine machine;
    install_sort(machine);
    add(machine, "A.C", "aa");
    machine.unopenable.insert(machine.key("A.C"));
    EXPECT_EQ(run(machine, {"A.C"}), 1);
    EXPECT_BYTES(machine.stdout_text(),
                 "\n** Could not open input file A.C **\nTotal files: 0. Total lines: 0.");
    // With no source read there is nothing to sort, so the sort is not started and neither the
    // first work file nor the survey is there at the end.
    EXPECT_TRUE(machine.commands.empty());
    EXPECT_EQ(machine.files.count(work_path), 0u);
    EXPECT_EQ(machine.files.count(survey_path), 0u);
}

TEST(ReadErrors, TheSortedWorkFileFailingEndsTheRunAndKeepsEveryFile) {
    FakeMachine machine;
    install_sort(machine);
    add(machine, "A.C", "Alpha alpha Beta beta");
    // The error comes after the first name's two lines: the name is reported, and then the run
    // ends without the count of a survey that would be incomplete.
    size_t two_lines = 2 * crlf(name_record("Alpha", "A.C", 1)).size() - 2;
    // The 2 taken off above is added back here, so the error falls after exactly two records. One
    // size serves for both because Alpha and alpha are equally long; the records of Beta lie
    // beyond the error.
    machine.read_error_after[sorted_path] = two_lines + 2;
    int status = run(machine, {"A.C"});
    EXPECT_BYTES(machine.stdout_text(),
                 "\nTotal files: 1. Total lines: 1.\nOccurrences|Name________"
                 "\n          1|Alpha                          "
                 "\n          1|alpha                          "
                 "\n** Could not read input file " +
                     sorted_path + " **");
    EXPECT_EQ(status, 1);
    // Both work files are still there after the failure, and the survey keeps the two lines
    // written before it. Its text stops after "alpha" without the closing line break that a
    // finished survey has.
    EXPECT_EQ(machine.files.count(work_path), 1u);
    EXPECT_EQ(machine.files.count(sorted_path), 1u);
    EXPECT_BYTES(
        machine.files[survey_path].data,
        crlf(survey_header + "\n         A.C     1      Alpha\n         A.C     1      alpha"));
}

TEST(FoundNames, BytesBelowBlankAreShownAsQuestionMarks) {
    FakeMachine machine;
    std::string sorted_input;
    keep_work_file(machine, sorted_input);
    add(machine, "A\nB.C", "Value");
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, the D would become part of the escape.
    add(machine,
        "C\x1a"
        "D.C",
        "value");
    add(machine, "E\rF.C", "VALUE");
    // This file cannot be opened, so its name is seen only in the error message, which has to
    // replace the tab as well.
    add(machine, "G\tH.C", "x");
    machine.unopenable.insert(machine.key("G\tH.C"));
    int status = run(machine, {"/F", "*.C"});
    // The replacement is already made in the work file, so a line break within a file name cannot
    // split a record in two.
    EXPECT_BYTES(sorted_input,
                 crlf(name_record("Value", "A?B.C", 1) + name_record("value", "C?D.C", 1) +
                      name_record("VALUE", "E?F.C", 1)));
    // Three spellings of one name count as 2 discrepancies, as two spellings count as 1 elsewhere.
    // They are listed with capitals before small letters: VALUE, Value, value. The file that could
    // not be opened is missing from the totals.
    EXPECT_BYTES(machine.stdout_text(),
                 "\n File A?B.C -- 1 lines.\n File C?D.C -- 1 lines.\n File E?F.C -- 1 lines."
                 "\n** Could not open input file G?H.C **\nTotal files: 3. Total lines: 3."
                 "\nOccurrences|Name________\n          1|VALUE                          "
                 "\n          1|Value                          "
                 "\n          1|value                          "
                 "\n-- Discrepancies found: 2. --\n-- Full survey is in file " +
                     survey_path + " --");
    EXPECT_EQ(status, 1);
    EXPECT_BYTES(
        machine.files[survey_path].data,
        crlf(survey_header + "\n       E?F.C     1      VALUE\n       A?B.C     1      Value"
                             "\n       C?D.C     1      value\n"));
}

TEST(WorkDirectoryLock, ASecondRunTouchesNothing) {
    FakeMachine machine;
    install_sort(machine);
    add(machine, "A.C", "Value value");
    add(machine, "KORVEL.WK1", "the other run's records");
    add(machine, "KORVEL.WK2", "the other run's sorted records");
    machine.locked_elsewhere.insert(work_path);
    // A copy, not a reference, so that the files can be compared with their state before the run.
    std::map<std::string, testing_support::FakeFile> before = machine.files;
    EXPECT_EQ(run(machine, {"A.C"}), 1);
    EXPECT_BYTES(machine.stdout_text(),
                 std::string("\n** Work directory C:\\WORK\\ is in use by another run **"));
    EXPECT_EQ(machine.output_at_explain.size(), 1u);
    EXPECT_TRUE(machine.commands.empty());
    // The sizes are compared first because indexing a map with a missing path would add an empty
    // entry. Equal sizes, with every earlier path still holding its data, mean that no file was
    // added or removed.
    ASSERT_EQ(machine.files.size(), before.size());
    for (const auto& [path, file] : before) EXPECT_EQ(machine.files[path].data, file.data) << path;
}

TEST(WorkDirectoryLock, HeldFromTheStartToTheEndOfTheRun) {
    FakeMachine machine;
    std::vector<bool> held_during_sort;
    machine.command_processor = [&held_during_sort](FakeMachine& fake, std::string_view) {
        held_during_sort.push_back(fake.locks_held.count("C:\\WORK\\KORVEL.WK1") != 0);
        fake.files["C:\\WORK\\KORVEL.WK2"].data = "";
        return 0;
    };
    add(machine, "A.C", "Value");
    EXPECT_EQ(run(machine, {"A.C"}), 0);
    // The single element also shows that exactly one command was run.
    EXPECT_EQ(held_during_sort, std::vector<bool>{true});
    EXPECT_TRUE(machine.locks_held.empty());
}

TEST(OwnFiles, ALinkInPlaceOfAWorkFileIsAFileThatCannotBeCreated) {
    struct Case {
        std::string link;
        std::string message;
    };
    // The first link stands in for the work file and the second for the survey. In both cases the
    // message is the whole output, so the run has to stop before it prints its totals.
    const Case cases[] = {
        {work_path, "\n** Could not open work file " + work_path + " **"},
        {survey_path, "\n** Could not open output file " + survey_path + " **"},
    };
    for (const Case& test : cases) {
        FakeMachine machine;
        install_sort(machine);
        add(machine, "A.C", "Value value");
        machine.symbolic_links.insert(test.link);
        EXPECT_EQ(run(machine, {"A.C"}), 1);
        EXPECT_BYTES(machine.stdout_text(), test.message);
        EXPECT_EQ(machine.output_at_explain.size(), 1u);
    }
}

}  // namespace
