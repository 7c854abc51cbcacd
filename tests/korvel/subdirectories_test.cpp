// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's /S on the fake machine: which files of a tree are read and in what order, the paths
// their places show, the directories passed over, and the same answers as without /S.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker_testing.h"
#include "fake_machine.h"
#include "korvel.h"

namespace {

using checker_testing::crlf;
using checker_testing::install_sort;
using checker_testing::survey_header;
using checker_testing::survey_path;
using testing_support::FakeMachine;

// A tree: files at three levels, two of one name, a hidden directory, a link to a directory, a
// directory that cannot be read, an excluded extension and the program's own files in a
// subdirectory.
FakeMachine tree() {
    FakeMachine machine;
    install_sort(machine);
    auto add = [&machine](const std::string& path, const std::string& text) {
        machine.files["C:\\WORK\\" + path] = {text};
    };
    add("MAIN.C", "int Count;\n");
    add("UTIL.H", "int count;\n");
    add("TOOL.EXE", "Count\n");
    add("LIB\\ALTSVC.C", "int AltSvc;\n");
    add("LIB\\VTLS\\OPENSSL.C", "int count;\nint COUNT;\n");
    add("LIB\\KORVEL.OUT", "Count\n");
    add("LIB\\KORVEL.WK1", "Count\n");
    add("LIB\\KORVEL.WK2", "Count\n");
    add("DOCS\\EXAMPLES\\ALTSVC.C", "int altsvc;\n");
    add("A_RATHER_LONG_DIRECTORY_NAME\\AND_A_LONG_FILE_NAME.C", "int ALTSVC;\n");
    add(".GIT\\HIDDEN.C", "int COUNT;\n");
    add("SECRET\\S.C", "int COUNT;\n");
    machine.unreadable_directories.insert("C:\\WORK\\SECRET");
    machine.files["C:\\WORK\\LINKED"] = {"", dos::attribute_directory, true};
    add("LINKED\\L.C", "int COUNT;\n");
    return machine;
}

struct Outcome {
    int status;
    std::string out;
    std::string survey;
};

Outcome run(FakeMachine& machine, std::vector<std::string> arguments) {
    int status = korvel::run_korvel(machine, arguments);
    std::string survey = machine.files.count(survey_path) ? machine.files[survey_path].data : "";
    return {status, machine.stdout_text(), survey};
}

std::string file_line(const std::string& path, int lines) {
    return "\n File " + path + " -- " + std::to_string(lines) + " lines.";
}

const std::string long_path = "A_RATHER_LONG_DIRECTORY_NAME\\AND_A_LONG_FILE_NAME.C";
const std::string unreadable = "\n** Could not read directory SECRET **";

TEST(Subdirectories, FilesInOrderWithTheirPaths) {
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::string console;  // up to the totals line
        std::string survey;   // after the header
        int status;           // 1 when the unreadable directory was met
    };
    const Case cases[] = {
        {"the whole tree, depth first",
         {"/S", "/F", "/N", "*.C"},
         file_line("MAIN.C", 1) + file_line(long_path, 1) +
             file_line("DOCS\\EXAMPLES\\ALTSVC.C", 1) + file_line("LIB\\ALTSVC.C", 1) +
             file_line("LIB\\VTLS\\OPENSSL.C", 2) + unreadable,
         "\n" + long_path + "     1      ALTSVC\nLIB\\ALTSVC.C     1      AltSvc" +
             "\nDOCS\\EXAMPLES\\ALTSVC.C     1      altsvc" +
             "\nLIB\\VTLS\\OPENSSL.C     2      COUNT\n      MAIN.C     1      Count" +
             "\nLIB\\VTLS\\OPENSSL.C     1      count",
         1},
        {"a directory part stays in front",
         {"/F", "lib\\*.c", "/S", "/N"},
         file_line("LIB\\ALTSVC.C", 1) + file_line("LIB\\VTLS\\OPENSSL.C", 2),
         "\nLIB\\VTLS\\OPENSSL.C     2      COUNT\nLIB\\VTLS\\OPENSSL.C     1      count",
         0},
        {"the default extension in every directory",
         {"/s", "ALTSVC", "/N"},
         file_line("DOCS\\EXAMPLES\\ALTSVC.C", 1) + file_line("LIB\\ALTSVC.C", 1),
         "\nLIB\\ALTSVC.C     1      AltSvc\nDOCS\\EXAMPLES\\ALTSVC.C     1      altsvc",
         1},
        {"the exclusions in every directory",
         {"/S", "/F", "/XC", "*.*", "/N"},
         file_line("UTIL.H", 1) + unreadable,
         "",
         1},
    };
    for (const Case& test : cases) {
        FakeMachine machine = tree();
        Outcome outcome = run(machine, test.arguments);
        EXPECT_EQ(outcome.status, test.status) << test.title;
        ASSERT_BYTES(outcome.out.substr(0, test.console.size()), test.console) << test.title;
        if (!test.survey.empty()) {
            EXPECT_BYTES(outcome.survey, crlf(survey_header + test.survey + "\n")) << test.title;
        }
    }
}

TEST(Subdirectories, WorkDirectoryInsideTheTree) {
    FakeMachine machine = tree();
    Outcome outcome = run(machine, {"/S", "/WLIB", "/N", "*.*"});
    // The directory that could not be read tells in the status that files may be missing.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_BYTES(outcome.out, unreadable + "\nTotal files: 6. Total lines: 7." +
                                  "\n-- Discrepancies found: 4. --" +
                                  "\n-- Full survey is in file LIB\\KORVEL.OUT --");
    EXPECT_FALSE(machine.files.count("C:\\WORK\\LIB\\KORVEL.WK1"));
    EXPECT_FALSE(machine.files.count("C:\\WORK\\LIB\\KORVEL.WK2"));
}

// The tree checked with /S and its directories checked one by one find the same names with the
// same counts.
TEST(Subdirectories, SameAnswersAsEachDirectory) {
    FakeMachine whole = tree();
    Outcome with = run(whole, {"/S", "*.*"});
    FakeMachine each = tree();
    Outcome without = run(each, {"*.*", "A_RATHER_LONG_DIRECTORY_NAME\\*.*", "DOCS\\EXAMPLES\\*.*",
                                 "LIB\\*.*", "LIB\\VTLS\\*.*"});
    auto listing = [](const std::string& out) { return out.substr(out.find("\nOccurrences")); };
    EXPECT_EQ(with.status, 1);  // the unreadable directory
    EXPECT_EQ(without.status, 0);
    EXPECT_BYTES(listing(with.out), listing(without.out));
}

// Without /S nothing below is read, and names show without their directory.
TEST(Subdirectories, WithoutTheOptionOnlyTheDirectoryItself) {
    FakeMachine machine = tree();
    Outcome outcome = run(machine, {"/F", "LIB\\VTLS\\*.C", "*.C"});
    EXPECT_BYTES(
        outcome.out,
        file_line("OPENSSL.C", 2) + file_line("MAIN.C", 1) + "\nTotal files: 2. Total lines: 3." +
            "\nOccurrences|Name________" + "\n          1|COUNT                          " +
            "\n          1|Count                          " +
            "\n          1|count                          " + "\n-- Discrepancies found: 2. --" +
            "\n-- Full survey is in file " + survey_path + " --");
}

TEST(Subdirectories, UnopenableFileIsReportedWithItsPath) {
    FakeMachine machine = tree();
    machine.unopenable.insert("C:\\WORK\\LIB\\ALTSVC.C");
    Outcome outcome = run(machine, {"/S", "/N", "LIB\\*.C"});
    // Left out and the run goes on; its status tells that a file was missed.
    EXPECT_EQ(outcome.status, 1);
    const std::string start =
        "\n** Could not open input file LIB\\ALTSVC.C **\nTotal files: 1. Total lines: 2.";
    EXPECT_BYTES(outcome.out.substr(0, start.size()), start);
}

// A byte below 20h in a directory's name is shown as "?" like one in a file's name.
TEST(Subdirectories, ControlBytesOfDirectoriesAreShownAsQuestionMarks) {
    FakeMachine machine;
    install_sort(machine);
    machine.files["C:\\WORK\\A\nB\\X.C"] = {"int Count, count;\n"};
    Outcome outcome = run(machine, {"/S", "/F", "/N", "*.C"});
    const std::string start = "\n File A?B\\X.C -- 1 lines.";
    EXPECT_BYTES(outcome.out.substr(0, start.size()), start);
    EXPECT_BYTES(outcome.survey, crlf(survey_header + "\n     A?B\\X.C     1      Count" +
                                      "\n     A?B\\X.C     1      count\n"));
}

}  // namespace
