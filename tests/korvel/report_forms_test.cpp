// SPDX-License-Identifier: BSD-2-Clause
// KORVEL in an editor and in CI, run as a program on small trees: the editor lines of /E, the
// SARIF log of /J, the statuses of /T, the conventions of /K, the names /I passes over and /B
// writes, the directories /D leaves out, and each way these options fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "checker_testing.h"
#include "korvel_process.h"
#include "name_filter.h"
#include "process.h"

namespace {

using checker_testing::korvel;
using testing_support::file_exists;
using testing_support::list_directory;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

// Three spellings of FileCount (3, 1, 1 places), a tie between two of another name, a macro
// beside a function, a type beside a variable, and vendored code below deps/.
void make_tree(const TempDir& temporary) {
    // The line counts matter as much as the names: main.c has 5 lines, util.c 3, more.c 2 and
    // vendor.c 2. Runs that leave out deps/ therefore expect totals(3, 10) and the others
    // totals(4, 12), so a line added here changes the expectations of several tests.
    write_file(temporary / "src/main.c",
               "int FileCount;\nvoid f(void) { FileCount++; }\n#define BIO_FREE 1\nint BIO_free;\n"
               "struct Buffer buffer;\n");
    write_file(temporary / "src/lib/util.c", "int Filecount;\nint FileCount;\nint getID;\n");
    // getId here and getID in util.c have one place each. The tie goes to getID, because 'D' comes
    // before 'd' in byte order, so it is this file's getId that gets the warning.
    write_file(temporary / "src/lib/more.c", "int getId;\nint FILECOUNT;\n");
    // The file lies two levels below deps/, so leaving out the directory has to drop its whole
    // subtree. The XmlParser pair shows up only in runs without /Ddeps.
    write_file(temporary / "src/deps/zz/vendor.c", "int XmlParser;\nint XMLParser;\n");
}

// The text begins with a line end and has none at its end, as the program's messages do, so
// expected outputs are built by appending one message to the next.
std::string totals(int files, int lines) {
    return "\nTotal files: " + std::to_string(files) + ". Total lines: " + std::to_string(lines) +
           ".";
}

// The console up to the count of discrepancies.
std::string before_count(const RunResult& result) {
    // When the count line is absent, find gives npos and substr returns the whole output, so a run
    // that stopped early fails the comparison with all of its text shown.
    return result.out.substr(0, result.out.find("\n-- Discrepancies found"));
}

TEST(ReportForms, EditorLinesNameTheLessFrequentSpellingsInPathOrder) {
    TempDir temporary;
    make_tree(temporary);
    const std::string top = temporary.path();
    // The text starts at the colon after the path, because both cases put "\n{P}src/main.c" in
    // front of it. Both names are ties of one place each, won by the spelling with the capital:
    // 'F' before 'f' and 'B' before 'b'.
    const std::string lines =
        ":4: warning: 'BIO_free' is written 'BIO_FREE' in 1 other place [case]"
        "\n{P}src/main.c:5: warning: 'buffer' is written 'Buffer' in 1 other place [case]";
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::string prefix;  // of every path
        std::string console;
    };
    // FileCount has 3 places, two in main.c and one in util.c, hence the "3 other places" for its
    // rarer spellings. Paths go in byte order, src/lib/more.c, src/lib/util.c, src/main.c, and
    // line numbers rise within a path. The second case reads main.c alone, where FileCount has a
    // single spelling and gets no warning.
    const Case cases[] = {
        {"relative, with /S",
         {"/S", "/E", "/Ddeps", "src/*.c"},
         "",
         totals(3, 10) +
             "\n{P}src/lib/more.c:1: warning: 'getId' is written 'getID' in 1 other "
             "place [case]"
             "\n{P}src/lib/more.c:2: warning: 'FILECOUNT' is written 'FileCount' in "
             "3 other places [case]"
             "\n{P}src/lib/util.c:1: warning: 'Filecount' is written 'FileCount' in "
             "3 other places [case]"
             "\n{P}src/main.c" +
             lines},
        {"absolute, as a shell expands it",
         {"/E", top + "/src/main.c"},
         top + "/",
         totals(1, 5) + "\n{P}src/main.c" + lines},
    };
    for (const Case& test : cases) {
        RunResult result = korvel(top, test.arguments);
        std::string expected = test.console;
        // Each search starts again from the front of the text, so the loop ends only because no
        // prefix itself contains "{P}".
        for (size_t at = expected.find("{P}"); at != std::string::npos; at = expected.find("{P}"))
            expected.replace(at, 3, test.prefix);
        EXPECT_BYTES(before_count(result), expected) << test.title;
        // Warnings were printed and the status is still 0: only /T turns discrepancies into a
        // status.
        EXPECT_EQ(result.status, 0) << test.title << result.err;
    }
}

// Two spellings with as many places each: the first in byte order counts as the more frequent.
TEST(ReportForms, TieKeepsTheFirstSpellingInByteOrder) {
    TempDir temporary;
    write_file(temporary / "a.c", "int Tie;\nint tie;\nint tie;\nint Tie;\n");
    RunResult result = korvel(temporary.path(), {"/E", "a.c"});
    EXPECT_BYTES(before_count(result),
                 totals(1, 4) +
                     "\na.c:2: warning: 'tie' is written 'Tie' in 2 other places [case]"
                     "\na.c:3: warning: 'tie' is written 'Tie' in 2 other places [case]");
}

TEST(ReportForms, SarifLogNamesTheSamePlaces) {
    if (!KORVEL_SARIF_BUILT) GTEST_SKIP() << "built without nlohmann/json: no SARIF logs";
    TempDir temporary;
    make_tree(temporary);
    const std::string top = temporary.path();
    RunResult result = korvel(top, {"/S", "/Ddeps", "/N", "/Jlog.sarif", "src/*.c"});
    // The run has to succeed before the log is read, since a failed run may have written none.
    ASSERT_EQ(result.status, 0) << result.err;
    std::string log = read_file(temporary / "log.sarif");
    // The frame is indented and the results are one a line: compared without the blanks a
    // member's colon may have after it.
    std::string compact;
    // The test for the colon looks back in the log and not in the compacted text, so just one
    // blank after a colon is dropped: "count": 3 becomes "count":3, while all other blanks stay
    // and the message texts can still be matched.
    for (size_t at = 0; at < log.size(); ++at) {
        if (log[at] == ' ' && at > 0 && log[at - 1] == ':') continue;
        compact += log[at];
    }
    for (const char* part :
         {"\"version\":\"2.1.0\"", "\"name\":\"KORVEL\"", "\"id\":\"case\"",
          "\"uri\":\"src/lib/util.c\"", "\"uriBaseId\":\"SRCROOT\"", "\"startLine\":1",
          "\"text\":\"'Filecount' is written 'FileCount' in 3 other places\"",
          "\"spelling\":\"FILECOUNT\"", "\"count\":3"}) {
        EXPECT_NE(compact.find(part), std::string::npos) << part << "\n" << log;
    }
    // /Ddeps has to keep vendored files out of the log altogether, not only out of the results.
    EXPECT_EQ(log.find("vendor.c"), std::string::npos);
    // The same five places as the editor lines, each once.
    size_t results = 0;
    for (size_t at = log.find("\"ruleId\""); at != std::string::npos;
         at = log.find("\"ruleId\"", at + 1)) {
        ++results;
    }
    // The five are getId and FILECOUNT in more.c, Filecount in util.c, and BIO_free and buffer in
    // main.c. The more frequent spellings get no result of their own.
    EXPECT_EQ(results, 5u);

    // Validated against the SARIF 2.1.0 schema where tests/support/fetch_sarif_schema.sh has
    // fetched it (the test command does).
    const char* schema = std::getenv("SARIF_SCHEMA");
    // The environment variable takes precedence over the path compiled into the test.
    std::string schema_path = schema != nullptr ? schema : KORVEL_SARIF_SCHEMA;
    // The checks above have run by now, and a failure among them still fails the test, as a skip
    // does not hide it in GoogleTest.
    if (!file_exists(schema_path)) GTEST_SKIP() << "no SARIF schema at " << schema_path;
    testing_support::RunOptions options;
    options.directory = top;
    // Debian's python3, which python3-jsonschema serves.
    RunResult check = testing_support::run(
        "/usr/bin/python3",
        {"-c",
         "import json, sys, jsonschema\n"
         "jsonschema.validate(json.load(open(sys.argv[1])), json.load(open(sys.argv[2])))",
         "log.sarif", schema_path},
        options);
    // jsonschema.validate raises an exception on a mismatch, which ends Python with a status other
    // than 0 and puts the reason on the error stream shown here.
    EXPECT_EQ(check.status, 0) << check.err;
}

TEST(ReportForms, TestStatusTellsFoundFromNoneFromFailure) {
    TempDir temporary;
    write_file(temporary / "found.c", "int Alpha;\nint ALPHA;\n");
    write_file(temporary / "none.c", "int beta;\n");
    EXPECT_EQ(korvel(temporary.path(), {"/T", "found.c"}).status, 2);
    EXPECT_EQ(korvel(temporary.path(), {"/T", "none.c"}).status, 0);
    // A failure outranks a find: found.c alone gives 2, but the missing gone.c makes the status 1,
    // so a script can tell an incomplete run from a complete one with discrepancies.
    EXPECT_EQ(korvel(temporary.path(), {"/T", "found.c", "gone.c"}).status, 1);
    EXPECT_EQ(korvel(temporary.path(), {"found.c"}).status, 0);
}

TEST(ReportForms, ConventionsKeepUpperCaseAndFirstLetterDifferences) {
    struct Case {
        std::vector<std::string> spellings;
        bool discrepant;
    };
    // Two differences are let pass: a spelling wholly in upper case, and a first letter alone.
    // "bUffer" against "Buffer" differs in the second letter too, so that group is discrepant
    // despite its BUFFER. In "_count" the first character is the underscore, so the c does not
    // count as a first letter.
    const Case cases[] = {
        {{"BIO_FREE", "BIO_free"}, false},  {{"FOO", "foo"}, false},
        {{"Buffer", "buffer"}, false},      {{"FOO", "Foo", "foo"}, false},
        {{"FileCount", "Filecount"}, true}, {{"getID", "getId"}, true},
        {{"XmlParser", "XMLParser"}, true}, {{"BUFFER", "Buffer", "bUffer"}, true},
        {{"_count", "_Count"}, true},       {{"A_1", "a_1"}, false},
    };
    for (const Case& test : cases) {
        // The watch gathers the spellings of one name as they are noted, so each case needs a
        // fresh one.
        korvel::SpellingWatch watch;
        for (const std::string& spelling : test.spellings) korvel::note_spelling(watch, spelling);
        EXPECT_EQ(watch.discrepant, test.discrepant)
            << test.spellings[0] << " " << test.spellings[1];
    }

    TempDir temporary;
    make_tree(temporary);
    RunResult result = korvel(temporary.path(), {"/S", "/K", "src/*.c"});
    // BIO_FREE and Buffer are gone under /K, but FILECOUNT is still listed: once FileCount and
    // Filecount make the name discrepant, every spelling of it is shown. Names are padded to 31
    // characters.
    EXPECT_BYTES(before_count(result), totals(4, 12) + "\nOccurrences|Name________" +
                                           "\n          1|FILECOUNT                      "
                                           "\n          3|FileCount                      "
                                           "\n          1|Filecount                      "
                                           "\n          1|getID                          "
                                           "\n          1|getId                          "
                                           "\n          1|XMLParser                      "
                                           "\n          1|XmlParser                      ");
    // A name counts one less than its spellings: 2 for FileCount, 1 for getID and 1 for XMLParser
    // make 4.
    EXPECT_NE(result.out.find("-- Discrepancies found: 4. --"), std::string::npos) << result.out;
}

TEST(ReportForms, BaselineFedBackPassesOverEveryName) {
    TempDir temporary;
    make_tree(temporary);
    RunResult first = korvel(temporary.path(), {"/S", "/N", "/Bbase.txt", "src/*.c"});
    ASSERT_EQ(first.status, 0) << first.err;
    std::string baseline = read_file(temporary / "base.txt");
    EXPECT_NE(baseline.find("\nFileCount\n"), std::string::npos) << baseline;
    // The selection must be the same as in the first run, deps/ included, for the baseline to
    // cover every name. With /T a single name left over would give status 2.
    RunResult again = korvel(temporary.path(), {"/S", "/T", "/Ibase.txt", "src/*.c"});
    EXPECT_BYTES(again.out, totals(4, 12) + "\n-- Discrepancies found: 0. --");
    EXPECT_EQ(again.status, 0) << again.err;

    // Comments, blank lines, any case, blanks around a name, no last line end.
    write_file(temporary / "some.txt", "# vendored\n\n  filecount \r\nGETID");
    RunResult some = korvel(temporary.path(), {"/S", "/E", "/Ddeps", "/Isome.txt", "src/*.c"});
    // The ignored names take their warnings with them but not their files: the totals still count
    // all 3 files and 10 lines.
    EXPECT_BYTES(before_count(some),
                 totals(3, 10) +
                     "\nsrc/main.c:4: warning: 'BIO_free' is written 'BIO_FREE' in 1 other place "
                     "[case]\nsrc/main.c:5: warning: 'buffer' is written 'Buffer' in 1 other "
                     "place [case]");
}

TEST(ReportForms, LeftOutDirectoriesAreNeverEntered) {
    TempDir temporary;
    write_file(temporary / "a.c", "int Name;\n");
    write_file(temporary / "deps/b.c", "int NAME;\n");
    write_file(temporary / "x/Build/c.c", "int name;\n");
    write_file(temporary / "x/builder/d.c", "int nAme;\n");
    // The list is split at commas and compared with whole directory names in any case: "build"
    // leaves out x/Build but not x/builder.
    RunResult result = korvel(temporary.path(), {"/S", "/F", "/N", "/Ddeps,build", "*.c"});
    EXPECT_BYTES(before_count(result),
                 "\n File A.C -- 1 lines.\n File X\\BUILDER\\D.C -- 1 lines." + totals(2, 2));
}

TEST(ReportForms, FailuresSayWhatAndEndWithOne) {
    TempDir temporary;
    write_file(temporary / "a.c", "int Alpha;\nint ALPHA;\n");
    ::mkdir((temporary / "dir").c_str(), 0755);
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::string message;
        bool ran;  // the run's own results came
    };
    // The value has to be attached to its letter: in "/J", "a.c" the next argument is not taken
    // for it, and "/D,," holds nothing but separators. The last two cases fail because dir is a
    // directory and cannot be written as a file.
    const Case cases[] = {
        {"empty /J", {"/J", "a.c"}, "\n** Option /J needs a value **", false},
        {"empty /I", {"a.c", "/I"}, "\n** Option /I needs a value **", false},
        {"empty /D", {"/S", "/D,,", "a.c"}, "\n** Option /D needs a value **", false},
        {"empty /B", {"/B", "a.c"}, "\n** Option /B needs a value **", false},
        {"unreadable /I",
         {"/Inone.txt", "a.c"},
         "\n** Could not read ignore file none.txt **",
         false},
        {"/J not written", {"/Jdir", "a.c"}, "\n** Could not write SARIF file dir **", true},
        {"/B not written", {"/Bdir", "a.c"}, "\n** Could not write baseline file dir **", true},
    };
    for (const Case& test : cases) {
        RunResult result = korvel(temporary.path(), test.arguments);
        EXPECT_NE(result.out.find(test.message), std::string::npos) << test.title << result.out;
        EXPECT_EQ(result.status, 1) << test.title;
        // A bad option or ignore file stops the run before any result, while a report that cannot
        // be written is noticed when the results are already out. The status is 1 either way.
        EXPECT_EQ(result.out.find("Discrepancies found: 1") != std::string::npos, test.ran)
            << test.title;
        EXPECT_EQ(file_exists(temporary / "KORVEL.OUT"), test.ran) << test.title;
        ::remove((temporary / "KORVEL.OUT").c_str());
    }
    // Nothing else may stay behind after all the cases, neither work files nor a partly written
    // report. The survey file is removed after each case for this reason.
    EXPECT_EQ(list_directory(temporary.path()), (std::vector<std::string>{"a.c", "dir"}));
}

}  // namespace
