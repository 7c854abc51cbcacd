// SPDX-License-Identifier: BSD-2-Clause
// KORVEL with /S and /U run as a program on a small tree in a fresh temporary directory: the
// order of the files, the paths in the places, the directories passed over, the files left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "checker_testing.h"
#include "fake_machine.h"
#include "korvel_process.h"
#include "process.h"

namespace {

using checker_testing::crlf;
using checker_testing::korvel;
using checker_testing::survey_header;
using testing_support::dos_path;
using testing_support::list_directory;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

// The same file twice: as written on the host, and as KORVEL shows it, in upper case with
// backslashes. At 46 characters it is far wider than the 12 columns a path gets in the survey, so
// it proves that long paths are not cut.
const std::string long_file = "deeper/still/and_a_long_file_name_of_its_own.c";
const std::string long_path = "DEEPER\\STILL\\AND_A_LONG_FILE_NAME_OF_ITS_OWN.C";

// Three levels, two files named altsvc.c, a long path, a hidden directory, a link to a
// directory, an excluded extension and the program's own files below the top.
void make_tree(const TempDir& temporary) {
    write_file(temporary / "main.c", "int Count;\n");
    write_file(temporary / "util.h", "int count;\n");
    // Its Count would raise the totals if the file were read: the runs with *.* expect the
    // extension to be passed over.
    write_file(temporary / "tool.exe", "Count\n");
    write_file(temporary / "lib/altsvc.c", "int AltSvc;\n");
    write_file(temporary / "lib/vtls/openssl.c", "int count;\nint COUNT;\n");
    // Planted in lib, these match *.* too, so a run that took them for input would report more
    // files and lines than expected.
    for (const char* own : {"KORVEL.OUT", "KORVEL.WK1", "KORVEL.WK2"}) {
        write_file(temporary / ("lib/" + std::string(own)), "Count\n");
    }
    write_file(temporary / "docs/examples/altsvc.c", "int altsvc;\n");
    write_file(temporary / long_file, "int ALTSVC;\n");
    write_file(temporary / ".git/hidden.c", "int COUNT;\n");
    std::filesystem::create_directory_symlink("lib", temporary / "linked");
}

// The program puts its newline before a message, not after it, so the expected pieces can be
// joined in any number and the text ends without a newline.
std::string file_line(const std::string& path, int lines) {
    return "\n File " + path + " -- " + std::to_string(lines) + " lines.";
}

// The count is right-aligned in 11 columns, the width of "Occurrences", and the name is padded
// with spaces to 31. A count of 1 for Count gives ten spaces, "1|Count" and 26 spaces.
std::string listing(int count, const std::string& name) {
    char line[80];
    std::snprintf(line, sizeof line, "\n%11d|%-31s", count, name.c_str());
    return line;
}

// Each case runs on its own copy of the tree and checks the console, the status, the survey and
// the names left at the top. Files of a directory come before those of its subdirectories, and
// these go by name: MAIN.C, then DEEPER, DOCS, LIB, and LIB\VTLS after LIB\ALTSVC.C.
TEST(TreeEndToEnd, SubdirectoriesInOrderWithTheirPaths) {
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::string console;  // before the count of discrepancies
        int discrepancies;
        std::string survey;  // after the header
    };
    // The survey goes by name and spelling, capitals first, not by the order of the files. A path
    // is right-aligned in 12 columns and a longer one pushes the rest along; the line number takes
    // 6.
    const std::string whole_survey =
        "\n" + long_path +
        "     1      ALTSVC\nLIB\\ALTSVC.C     1      AltSvc\nDOCS\\EXAMPLES\\ALTSVC.C     1 "
        "     altsvc\nLIB\\VTLS\\OPENSSL.C     2      COUNT\n      MAIN.C     1      Count"
        "\nLIB\\VTLS\\OPENSSL.C     1      count";
    // Every spelling of a name after its first is one discrepancy: three of altsvc and three of
    // count make 2 + 2 = 4. In the second case AltSvc is the single spelling in lib, so it is
    // missing from the survey and just COUNT against count remains. In the last, /XC takes away
    // the .c files and util.h is all that is left.
    const Case cases[] = {
        {"the whole tree, depth first",
         {"/S", "/F", "*.c"},
         file_line("MAIN.C", 1) + file_line(long_path, 1) +
             file_line("DOCS\\EXAMPLES\\ALTSVC.C", 1) + file_line("LIB\\ALTSVC.C", 1) +
             file_line("LIB\\VTLS\\OPENSSL.C", 2) + "\nTotal files: 5. Total lines: 6." +
             "\nOccurrences|Name________" + listing(1, "ALTSVC") + listing(1, "AltSvc") +
             listing(1, "altsvc") + listing(1, "COUNT") + listing(1, "Count") + listing(1, "count"),
         4,
         whole_survey},
        {"a directory part stays in front",
         {"/S", "/N", "/F", "lib/*.C"},
         file_line("LIB\\ALTSVC.C", 1) + file_line("LIB\\VTLS\\OPENSSL.C", 2) +
             "\nTotal files: 2. Total lines: 3.",
         1,
         "\nLIB\\VTLS\\OPENSSL.C     2      COUNT\nLIB\\VTLS\\OPENSSL.C     1      count"},
        {"the default extension in every directory",
         {"/s", "/n", "altsvc"},
         file_line("DOCS\\EXAMPLES\\ALTSVC.C", 1) + file_line("LIB\\ALTSVC.C", 1) +
             "\nTotal files: 2. Total lines: 2.",
         1,
         "\nLIB\\ALTSVC.C     1      AltSvc\nDOCS\\EXAMPLES\\ALTSVC.C     1      altsvc"},
        {"the exclusions in every directory",
         {"/S", "/F", "/N", "/XC", "*.*"},
         file_line("UTIL.H", 1) + "\nTotal files: 1. Total lines: 1.",
         0,
         ""},
    };
    for (const Case& test : cases) {
        TempDir temporary;
        make_tree(temporary);
        RunResult result = korvel(temporary.path(), test.arguments);
        std::string expected = test.console +
                               "\n-- Discrepancies found: " + std::to_string(test.discrepancies) +
                               ". --";
        // The line naming the survey is expected only when there is something to report; the last
        // case, with 0, ends at the count.
        if (test.discrepancies > 0) {
            expected +=
                "\n-- Full survey is in file " + dos_path(temporary.path()) + "\\KORVEL.OUT --";
        }
        EXPECT_BYTES(result.out, expected) << test.title;
        EXPECT_EQ(result.status, 0) << test.title << result.err;
        if (test.discrepancies > 0) {
            // The expected text has bare newlines and goes through crlf first, while the console
            // is compared as it stands.
            EXPECT_BYTES(read_file(temporary / "KORVEL.OUT"),
                         crlf(survey_header + test.survey + "\n"))
                << test.title;
        }
        std::vector<std::string> left = list_directory(temporary.path());
        // With the survey taken out, one list serves all the cases, and a work file left at the
        // top would still show.
        std::erase(left, "KORVEL.OUT");
        EXPECT_EQ(left, (std::vector<std::string>{".git", "deeper", "docs", "lib", "linked",
                                                  "main.c", "tool.exe", "util.h"}))
            << test.title;
    }
}

// The work directory inside the tree: its own files there are never read, and go at the end.
TEST(TreeEndToEnd, WorkDirectoryInsideTheTree) {
    TempDir temporary;
    make_tree(temporary);
    // Six files and seven lines are the whole tree less tool.exe, .git, the link and the three
    // planted files in lib, where /W now puts the run's own.
    RunResult result = korvel(temporary.path(), {"/S", "/N", "/Wlib", "*.*"});
    EXPECT_BYTES(result.out,
                 std::string("\nTotal files: 6. Total lines: 7.\n-- Discrepancies found: 4. --"
                             "\n-- Full survey is in file lib\\KORVEL.OUT --"));
    EXPECT_EQ(result.status, 0) << result.err;
    // The planted KORVEL.WK1 and KORVEL.WK2 are gone as well, since the run used those names for
    // its work files.
    EXPECT_EQ(list_directory(temporary / "lib"),
              (std::vector<std::string>{"KORVEL.OUT", "altsvc.c", "vtls"}));
}

// Absolute host paths, as a shell expands them, are file specifications; one that names nothing
// on the host stays an option, as /W with an absolute directory does.
TEST(TreeEndToEnd, AbsolutePaths) {
    TempDir temporary;
    make_tree(temporary);
    std::filesystem::create_directory(temporary / "work");
    const std::string top = temporary.path();
    std::string shown_top;  // as the places show the top directory
    // With /S a place shows the whole path in this form; files named without /S are shown by their
    // last part alone, as MAIN.C.
    for (char c : top) shown_top += c == '/' ? '\\' : static_cast<char>(std::toupper(c));
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::string console;
        int status;
    };
    // A missing file gives status 1, yet the other files are still checked. The directory lib
    // exists, so its path is no option, but it is no input file either and is reported as typed.
    const Case cases[] = {
        {"files",
         {"/N", "/F", top + "/main.c", top + "/lib/vtls/openssl.c"},
         file_line("MAIN.C", 1) + file_line("OPENSSL.C", 2) +
             "\nTotal files: 2. Total lines: 3.\n-- Discrepancies found: 2. --",
         0},
        {"a pattern with /S",
         {"/S", "/N", "/F", top + "/lib/*.c"},
         file_line(shown_top + "\\LIB\\ALTSVC.C", 1) +
             file_line(shown_top + "\\LIB\\VTLS\\OPENSSL.C", 2) +
             "\nTotal files: 2. Total lines: 3.\n-- Discrepancies found: 1. --",
         0},
        {"a directory alone",
         {"/N", top + "/lib", top + "/main.c"},
         "\n** Could not find input file " + top + "/lib **" +
             "\nTotal files: 1. Total lines: 1.\n-- Discrepancies found: 0. --",
         1},
        {"a named file that is not there",
         {"/N", top + "/main.c", "gone.c"},
         "\n** Could not find input file gone.c **\nTotal files: 1. Total lines: 1."
         "\n-- Discrepancies found: 0. --",
         1},
        {"a path that names nothing is an option",
         {"/F", top + "/nothing/*.c"},
         "\nTotal files: 0. Total lines: 0.",
         0},
    };
    for (const Case& test : cases) {
        RunResult result = korvel(top, test.arguments);
        // When there is no survey line, find gives npos and substr keeps the whole text.
        std::string out = result.out.substr(0, result.out.find("\n-- Full survey"));
        EXPECT_BYTES(out, test.console) << test.title;
        EXPECT_EQ(result.status, test.status) << test.title << result.err;
    }

    // The directory after /W is shown as typed, slashes included, with \KORVEL.OUT added.
    RunResult result = korvel(top, {"/W" + top + "/work", "/N", top + "/main.c", "util.h"});
    EXPECT_BYTES(result.out,
                 "\nTotal files: 2. Total lines: 2.\n-- Discrepancies found: 1. --"
                 "\n-- Full survey is in file " +
                     top + "/work\\KORVEL.OUT --");
    EXPECT_EQ(list_directory(temporary / "work"), std::vector<std::string>{"KORVEL.OUT"});
}

TEST(TreeEndToEnd, UnreadableDirectoryIsReportedAndPassedOver) {
    // Root can list a directory of mode 0, so the message under test would not appear.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
    TempDir temporary;
    make_tree(temporary);
    write_file(temporary / "lib/secret/s.c", "int COUNT;\n");
    ::chmod((temporary / "lib/secret").c_str(), 0);
    RunResult result = korvel(temporary.path(), {"/S", "/N", "/F", "lib\\*.c"});
    ::chmod((temporary / "lib/secret").c_str(), 0700);
    // The message stands where the walk met the directory, between ALTSVC.C and VTLS. The COUNT in
    // s.c adds nothing to the totals.
    EXPECT_BYTES(result.out,
                 file_line("LIB\\ALTSVC.C", 1) + "\n** Could not read directory LIB\\SECRET **" +
                     file_line("LIB\\VTLS\\OPENSSL.C", 2) + "\nTotal files: 2. Total lines: 3." +
                     "\n-- Discrepancies found: 1. --\n-- Full survey is in file " +
                     dos_path(temporary.path()) + "\\KORVEL.OUT --");
    // The files of the directory that could not be read are missed: the status says so.
    EXPECT_EQ(result.status, 1) << result.err;
}

// Past the 7500 places of one name with /U: the name is reported in full and the spill files
// are gone at the end; without /U the limit ends the run as before.
TEST(TreeEndToEnd, UnlimitedPlaces) {
    TempDir temporary;
    std::string text;
    for (int i = 0; i < 9999; ++i) text += "same\n";
    write_file(temporary / "a.c", text + "Same\n");
    RunResult result = korvel(temporary.path(), {"/U", "a.c"});
    EXPECT_BYTES(result.out, "\nTotal files: 1. Total lines: 10000.\nOccurrences|Name________" +
                                 listing(1, "Same") + listing(9999, "same") +
                                 "\n-- Discrepancies found: 1. --\n-- Full survey is in file " +
                                 dos_path(temporary.path()) + "\\KORVEL.OUT --");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string survey = survey_header + "\n         A.C 10000      Same";
    // The places must come in number order, 1 to 9999, after the one of Same, as capitals sort
    // first.
    for (int i = 1; i < 10000; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "\n         A.C%6d      same", i);
        survey += line;
    }
    EXPECT_BYTES(read_file(temporary / "KORVEL.OUT"), crlf(survey + "\n"));
    EXPECT_EQ(list_directory(temporary.path()), (std::vector<std::string>{"KORVEL.OUT", "a.c"}));

    result = korvel(temporary.path(), {"a.c", "/N"});
    // The limit is met after the scan, so the totals are already shown. The name is padded to 32
    // columns here: 4 letters and 28 spaces.
    EXPECT_BYTES(result.out,
                 "\nTotal files: 1. Total lines: 10000.\n*** Exceeded 7500 max "
                 "occurrences of same name: same" +
                     std::string(28, ' '));
    EXPECT_EQ(result.status, 1);
}

}  // namespace
