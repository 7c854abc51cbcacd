// SPDX-License-Identifier: BSD-2-Clause
// KORVEL run as a program in fresh temporary directories, with the bundled command processor
// and SORT filter: standard output, the files left behind and the exit status, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checker_testing.h"
#include "fake_machine.h"
#include "korvel_process.h"
#include "process.h"

namespace {

using checker_testing::crlf;
using checker_testing::fake_comspec;
using checker_testing::korvel;
using checker_testing::survey_header;
using testing_support::dos_path;
using testing_support::list_directory;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

// Places each numbered line in a text of count lines and leaves the others empty, so a test can
// put a name on an exact line. Numbers run from 1 to count and index the vector directly; none may
// lie outside. Every line, empty or not, ends in LF, so the text has exactly count lines.
std::string text_of_lines(const std::vector<std::pair<int, std::string>>& lines, int count) {
    std::vector<std::string> text(static_cast<size_t>(count));
    for (const auto& [number, line] : lines) text[static_cast<size_t>(number - 1)] = line;
    std::string joined;
    for (const std::string& line : text) joined += line + "\n";
    return joined;
}

// One row of the listing on standard output: LF first, the count right-aligned in 11 columns, a
// bar, then the name padded to 31. Listing(2, "FileCount") gives ten blanks, "2|FileCount" and 22
// blanks. The LF leads because the program's output ends without one.
std::string listing(int count, const std::string& name) {
    char line[80];
    std::snprintf(line, sizeof line, "\n%11d|%-31s", count, name.c_str());
    return line;
}

const std::string file_count_main =
    text_of_lines({{1, "#include \"util.h\""},
                   {12, "int FileCount;"},
                   {30, "int main(void) { FileCount = FileCount + 1; return 0; }"}},
                  30);
const std::string file_count_util = text_of_lines(
    {{7, "extern int filecount;"}, {100, "int util(void) { return FileCount; }"}}, 100);
const std::string file_count_survey =
    crlf(survey_header +
         "\n      MAIN.C    12      FileCount\n      MAIN.C    30 ( 2) FileCount"
         "\n      UTIL.C   100      FileCount\n      UTIL.C     7      filecount\n");

// MAIN without an extension must pick up MAIN.C and MAIN.CPP but not MAIN.H. The header holds a
// third spelling, filecount, so reading it by mistake would change the file total, the listing and
// the survey.
TEST(EndToEnd, TypicalRun) {
    TempDir temporary;
    write_file(temporary / "MAIN.C", "int FileCount;\nint main(void) { return FileCount; }\n");
    write_file(temporary / "MAIN.CPP", "extern int Filecount;\n");
    write_file(temporary / "MAIN.H", "int filecount;\n");
    RunResult result = korvel(temporary.path(), {"MAIN"});
    std::string survey_path = dos_path(temporary.path()) + "\\KORVEL.OUT";
    EXPECT_BYTES(result.out,
                 "\n File MAIN.C -- 2 lines.\n File MAIN.CPP -- 1 lines."
                 "\nTotal files: 2. Total lines: 3.\nOccurrences|Name________" +
                     listing(2, "FileCount") + listing(1, "Filecount") +
                     "\n-- Discrepancies found: 1. --\n-- Full survey is in file " + survey_path +
                     " --");
    EXPECT_EQ(result.status, 0) << result.err;
    // Both work files must be gone after a successful run; the survey is the only file added.
    EXPECT_EQ(list_directory(temporary.path()),
              (std::vector<std::string>{"KORVEL.OUT", "MAIN.C", "MAIN.CPP", "MAIN.H"}));
    EXPECT_BYTES(read_file(temporary / "KORVEL.OUT"),
                 crlf(survey_header + "\n      MAIN.C     1      FileCount" +
                      "\n      MAIN.C     2      FileCount\n    MAIN.CPP     1      Filecount\n"));
}

// The example of a name written two ways in two files, with the work directory C:\SRC\.
TEST(EndToEnd, FileCountExample) {
    // The survey file must be the same with and without /N: the switch takes only the listing off
    // standard output.
    for (bool listed : {true, false}) {
        TempDir temporary;
        write_file(temporary / "SRC/MAIN.C", file_count_main);
        write_file(temporary / "SRC/UTIL.C", file_count_util);
        RunOptions options;
        // Drive C: is mapped to the temporary directory, so the survey path shown is the fixed
        // C:\SRC\KORVEL.OUT instead of one that changes with each run.
        options.environment["DOSDRIVE_C"] = temporary.path();
        std::vector<std::string> arguments{"*.C"};
        if (!listed) arguments.push_back("/N");
        RunResult result = korvel(temporary / "SRC", arguments, options);
        std::string expected = "\nTotal files: 2. Total lines: 130.";
        if (listed) {
            expected +=
                "\nOccurrences|Name________" + listing(4, "FileCount") + listing(1, "filecount");
        }
        expected +=
            "\n-- Discrepancies found: 1. --\n-- Full survey is in file C:\\SRC\\KORVEL.OUT --";
        EXPECT_BYTES(result.out, expected);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_BYTES(read_file(temporary / "SRC/KORVEL.OUT"), file_count_survey);
        EXPECT_EQ(list_directory(temporary / "SRC"),
                  (std::vector<std::string>{"KORVEL.OUT", "MAIN.C", "UTIL.C"}));
    }
}

// Each case runs in a fresh directory with the same two sources. A.C holds two spellings of one
// name, and B.C one spelling used twice. The table pairs a way for the sort step to go with the
// output, the exit status and the files that must remain.
TEST(EndToEnd, WaysOut) {
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::optional<std::string> comspec;  // a shell text, or "" for an empty COMSPEC
        int status;
        // Each source has a single line, so this number is also the expected total of lines.
        int files_read;
        std::string out_after_totals;  // {WK1} and {WK2} stand for the paths
        std::vector<std::string> left;
    };
    const std::vector<std::string> sources{"A.C", "B.C"};
    // Adds the two sources to the names a case leaves behind and sorts them, because the result is
    // compared element by element with the directory listing.
    auto with = [&sources](std::vector<std::string> names) {
        names.insert(names.end(), sources.begin(), sources.end());
        std::sort(names.begin(), names.end());
        return names;
    };
    // A failing command's code is shown in full but the exit status stays within 255. The shell
    // killed by signal 9 is reported as 265, that is 256 + 9, and ends in 255, not in the 9 its
    // low eight bits would give; -1 ends in 255 too. An empty sorted file is no error: it simply
    // yields no discrepancies.
    const Case cases[] = {
        {"no discrepancy",
         {"B.C"},
         std::nullopt,
         0,
         1,
         "\n-- Discrepancies found: 0. --",
         with({})},
        {"no source file", {"/F", "NONE*.C"}, std::nullopt, 0, 0, "", with({})},
        {"command fails",
         {"A.C"},
         "exit 3",
         3,
         1,
         "\n*** Error 3 executing: SORT < {WK1} > {WK2}",
         with({"KORVEL.OUT", "KORVEL.WK1"})},
        {"command exits above 255",
         {"A.C"},
         "kill -9 $$",
         255,
         1,
         "\n*** Error 265 executing: SORT < {WK1} > {WK2}",
         with({"KORVEL.OUT", "KORVEL.WK1"})},
        {"empty COMSPEC",
         {"A.C"},
         "",
         255,
         1,
         "\n*** Error -1 executing: SORT < {WK1} > {WK2}",
         with({"KORVEL.OUT", "KORVEL.WK1"})},
        {"command leaves no sorted file",
         {"A.C"},
         "exit 0",
         1,
         1,
         "\n** Could not open work file {WK2} **",
         with({"KORVEL.OUT", "KORVEL.WK1"})},
        {"command leaves an empty sorted file",
         {"A.C"},
         ": > KORVEL.WK2",
         0,
         1,
         "\n-- Discrepancies found: 0. --",
         with({})},
    };
    for (const Case& test : cases) {
        TempDir temporary;
        write_file(temporary / "A.C", "Alpha alpha\n");
        write_file(temporary / "B.C", "beta beta\n");
        RunOptions options;
        if (test.comspec) {
            options.environment["COMSPEC"] =
                test.comspec->empty() ? "" : fake_comspec(temporary, *test.comspec);
        }
        RunResult result = korvel(temporary.path(), test.arguments, options);
        std::string directory = dos_path(temporary.path());
        std::string out = test.out_after_totals;
        // Both marks are five characters long, which the replacement below relies on. The real
        // paths are known only once the temporary directory exists.
        for (auto [mark, name] : {std::pair{"{WK1}", "KORVEL.WK1"}, {"{WK2}", "KORVEL.WK2"}}) {
            size_t at = out.find(mark);
            if (at != std::string::npos) out.replace(at, 5, directory + "\\" + name);
        }
        std::string totals = "\nTotal files: " + std::to_string(test.files_read) +
                             ". Total lines: " + std::to_string(test.files_read) + ".";
        EXPECT_BYTES(result.out, totals + out) << test.title;
        EXPECT_EQ(result.status, test.status) << test.title << result.err;
        std::vector<std::string> left = list_directory(temporary.path());
        // The script belongs to the test, not to the run, so it is dropped before the comparison.
        // Cases that made none are unaffected.
        std::erase(left, "fake-comspec.sh");
        EXPECT_EQ(left, test.left) << test.title;
        // Where the first work file remains, it must still hold both records, one for each
        // spelling, with CR LF line ends.
        if (std::find(left.begin(), left.end(), "KORVEL.WK1") != left.end()) {
            EXPECT_BYTES(read_file(temporary / "KORVEL.WK1"),
                         crlf(checker_testing::name_record("Alpha", "A.C", 1) +
                              checker_testing::name_record("alpha", "A.C", 1)))
                << test.title;
            // The survey file exists by now but is empty: even its heading must not appear when
            // the sorted file was never opened.
            EXPECT_EQ(read_file(temporary / "KORVEL.OUT"), "") << test.title;
        }
    }
}

// Counts are kept for each spelling on each line. Two uses give ( 2), padded to two digits, and
// one use leaves the column blank. A count of 100 needs three digits and pushes the name one
// column to the right.
TEST(EndToEnd, CountPart) {
    TempDir temporary;
    std::string many;
    for (int i = 0; i < 100; ++i) many += "Value ";
    write_file(temporary / "A.C", "Twice Twice twice\n" + many + "value\n");
    RunResult result = korvel(temporary.path(), {"A.C"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_BYTES(
        read_file(temporary / "KORVEL.OUT"),
        crlf(survey_header + "\n         A.C     1 ( 2) Twice\n         A.C     1      twice" +
             "\n         A.C     2 (100) Value\n         A.C     2      value\n"));
}

// The limit covers all spellings of a name together: 7499 of same and one Same just fit, and one
// more record fails. Records that differ only in case sort by line number, so Same, on the last
// line, is the 7501st record and the one named in the message.
TEST(EndToEnd, OccurrenceLimit) {
    for (int count : {7500, 7501}) {
        TempDir temporary;
        std::string text;
        for (int i = 0; i < count - 1; ++i) text += "same\n";
        write_file(temporary / "A.C", text + "Same\n");
        RunResult result = korvel(temporary.path(), {"A.C", "/N"});
        std::string totals = "\nTotal files: 1. Total lines: " + std::to_string(count) + ".";
        if (count == 7500) {
            EXPECT_BYTES(result.out,
                         totals + "\n-- Discrepancies found: 1. --\n-- Full survey is in file " +
                             dos_path(temporary.path()) + "\\KORVEL.OUT --");
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(list_directory(temporary.path()),
                      (std::vector<std::string>{"A.C", "KORVEL.OUT"}));
        } else {
            // The name is shown padded: four letters and 28 blanks make 32 characters.
            EXPECT_BYTES(result.out, totals +
                                         "\n*** Exceeded 7500 max occurrences of same name: Same" +
                                         std::string(28, ' '));
            EXPECT_EQ(result.status, 1);
            // Unlike a successful run, this one leaves both work files behind, and the survey
            // holds its heading without any row.
            EXPECT_EQ(list_directory(temporary.path()),
                      (std::vector<std::string>{"A.C", "KORVEL.OUT", "KORVEL.WK1", "KORVEL.WK2"}));
            EXPECT_BYTES(read_file(temporary / "KORVEL.OUT"), crlf(survey_header));
        }
    }
}

TEST(EndToEnd, PagerPromptsCountPerFileAndListingLines) {
    TempDir temporary;
    // 20 files give 20 per-file lines, the totals the 21st counted line; the prompt then comes
    // before the 24th, the third of the four listing lines.
    for (int i = 0; i < 19; ++i) write_file(temporary / ("F" + std::to_string(10 + i) + ".C"), "");
    write_file(temporary / "Z.C", "Name NAme NAMe NAME\n");
    RunResult result = korvel(temporary.path(), {"/F", "*.C"});
    std::string expected;
    for (int i = 0; i < 19; ++i)
        expected += "\n File F" + std::to_string(10 + i) + ".C -- 1 lines.";
    // The listing's heading is not counted: 21 lines and two rows make 23 before the prompt. The
    // four spellings come in byte order, capitals first, and count as three discrepancies, one
    // fewer than the spellings.
    expected +=
        "\n File Z.C -- 1 lines.\nTotal files: 20. Total lines: 20.\nOccurrences|Name________" +
        listing(1, "NAME") + listing(1, "NAMe") + "\n<More>" + listing(1, "NAme") +
        listing(1, "Name") + "\n-- Discrepancies found: 3. --\n-- Full survey is in file " +
        dos_path(temporary.path()) + "\\KORVEL.OUT --";
    EXPECT_BYTES(result.out, expected);
    EXPECT_EQ(result.status, 0);
}

// The text right after /W is the work directory. A single letter names a drive, with or without
// its colon and backslash, and a folder is shown as typed with exactly one backslash before the
// file name.
TEST(EndToEnd, WorkDirectories) {
    struct Case {
        const char* title;
        std::string argument;
        std::string folder;  // host folder under the temporary directory
        bool mapped;         // DOSDRIVE_W maps drive W: to that folder
        std::string shown;   // survey path shown, "" for one under the current directory
    };
    const Case cases[] = {
        {"relative", "/WOUT", "OUT", false, "OUT\\KORVEL.OUT"},
        {"relative with its backslash", "/Wout\\", "out", false, "out\\KORVEL.OUT"},
        {"mapped drive", "/WW", "drive-w", true, "W:\\KORVEL.OUT"},
        {"mapped drive root", "/WW:\\", "drive-w", true, "W:\\KORVEL.OUT"},
        {"blank in the name", "/Wmy work", "my work", false, "my work\\KORVEL.OUT"},
    };
    for (const Case& test : cases) {
        TempDir temporary;
        // The folder must exist before the run, which does not create a missing work directory.
        std::filesystem::create_directories(temporary / test.folder);
        write_file(temporary / "A.C", "Alpha alpha\n");
        RunOptions options;
        if (test.mapped) options.environment["DOSDRIVE_W"] = temporary / test.folder;
        RunResult result = korvel(temporary.path(), {test.argument, "A.C", "/N"}, options);
        EXPECT_BYTES(result.out,
                     "\nTotal files: 1. Total lines: 1.\n-- Discrepancies found: 1. --"
                     "\n-- Full survey is in file " +
                         test.shown + " --")
            << test.title;
        EXPECT_EQ(result.status, 0) << test.title << result.err;
        // The work files were removed from this folder too, not only from the current directory.
        EXPECT_EQ(list_directory(temporary / test.folder), std::vector<std::string>{"KORVEL.OUT"})
            << test.title;
        EXPECT_BYTES(read_file(temporary / (test.folder + "/KORVEL.OUT")),
                     crlf(survey_header +
                          "\n         A.C     1      Alpha\n         A.C     1      alpha\n"))
            << test.title;
    }
}

// A file of the same name in the current directory holds no discrepancy, so opening that one
// instead would show at once. The second specification also needs case ignored, a forward slash
// accepted and the extension supplied, and its run replaces the survey the first one left.
TEST(EndToEnd, DirectoryPartSearchesAndOpensThere) {
    TempDir temporary;
    write_file(temporary / "sub/a.c", "Alpha alpha\n");
    write_file(temporary / "a.c", "beta\n");
    for (std::string specification : {"sub\\*.c", "SUB/A"}) {
        RunResult result = korvel(temporary.path(), {specification, "/N"});
        EXPECT_EQ(result.status, 0) << specification;
        EXPECT_BYTES(read_file(temporary / "KORVEL.OUT"),
                     crlf(survey_header +
                          "\n         A.C     1      Alpha\n         A.C     1      alpha\n"))
            << specification;
        EXPECT_TRUE(result.out.find("Discrepancies found: 1.") != std::string::npos)
            << specification;
    }
}

}  // namespace
