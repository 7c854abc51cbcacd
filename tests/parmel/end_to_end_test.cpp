// SPDX-License-Identifier: BSD-2-Clause
// The built PARMEL in a fresh directory: the copy table, the help screen, refusing to copy a
// file onto itself however it is named, a full disk, "-" for standard input and output, and
// host absolute paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "copy_cases.h"
#include "fake_machine.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using joiner_tests::CopyCase;
using testing_support::file_exists;
using testing_support::list_directory;
using testing_support::read_file;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;

// The program runs with the temporary directory as its current directory, so relative names in the
// arguments, and the files it creates under them, belong to that directory.
RunResult parmel_in(const TempDir& directory, const std::vector<std::string>& arguments) {
    testing_support::RunOptions options;
    options.directory = directory.path();
    return run(testing_support::executable("PARMEL"), arguments, options);
}

// Drops one final line feed at most, so further blank lines at the end of the help text would
// still be expected on the screen. The empty check comes first because back() is undefined on an
// empty string.
std::string help_screen() {
    std::string help = read_file(PARMEL_HELP_TEXT);
    if (!help.empty() && help.back() == '\n') help.pop_back();
    return help;
}

class ProgramCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(ProgramCopy, WritesExpectedBytes) {
    const CopyCase& test = GetParam();
    TempDir directory;
    write_file(directory / "IN.TXT", test.input);
    std::vector<std::string> arguments = test.options;
    // The two names go in after the first half of the options, rounded down, so that options are
    // tried on both sides of them. With "/C", "/L" the arguments are /C in.txt OUT.TXT /L; with
    // three options one precedes the names and two follow; a single option comes after them.
    arguments.insert(arguments.begin() + static_cast<long>(arguments.size() / 2),
                     {"in.txt", "OUT.TXT"});
    RunResult result = parmel_in(directory, arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_BYTES(result.out, "");
    EXPECT_BYTES(read_file(directory / "OUT.TXT"), test.expected);
    EXPECT_EQ(read_file(directory / "IN.TXT"), test.input);
    // The input was asked for as in.txt but exists as IN.TXT. The exact listing shows that the
    // lookup ignored case without creating a second file, and that the run left no temporary file
    // behind.
    EXPECT_EQ(list_directory(directory.path()), (Names{"IN.TXT", "OUT.TXT"}));
}

INSTANTIATE_TEST_SUITE_P(Joiner, ProgramCopy, testing::ValuesIn(joiner_tests::copy_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Program, HelpScreenIsTheHelpTextWithoutItsFinalLineFeed) {
    // The help screen is asked for by giving nothing, by /? alone, and by /? after two usable
    // names. In the last case the listing below proves that /? wins over the copy, because OUT.TXT
    // is not created.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"/?"}, {"IN.TXT", "OUT.TXT", "/?"}}) {
        TempDir directory;
        write_file(directory / "IN.TXT", "a\r\n");
        RunResult result = parmel_in(directory, arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_BYTES(result.out, help_screen());
        EXPECT_EQ(list_directory(directory.path()), (Names{"IN.TXT"}));
    }
}

TEST(Program, OpenFailuresShowTheHelpScreen) {
    TempDir directory;
    write_file(directory / "IN.TXT", "a\r\n");
    fs::create_directory(directory / "DIR");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // A name that was not given is empty in the message, which leaves two blanks before (NOT
    // GIVEN!). The cases cover a missing name, a missing file, a directory as output and an output
    // in a directory that does not exist.
    for (const Case& test : {
             Case{{"/B"}, "\n** Could not open input file  (NOT GIVEN!) **\n"},
             Case{{"NONE.TXT", "OUT.TXT"}, "\n** Could not open input file NONE.TXT **\n"},
             Case{{"IN.TXT"}, "\n** Could not open output file  (NOT GIVEN!) **\n"},
             Case{{"IN.TXT", "DIR"}, "\n** Could not open output file DIR **\n"},
             Case{{"IN.TXT", "NODIR/OUT.TXT"},
                  "\n** Could not open output file NODIR/OUT.TXT **\n"},
         }) {
        RunResult result = parmel_in(directory, test.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_BYTES(result.out, test.message + help_screen());
        // The same directory serves all cases, so a file left by one failing run would also upset
        // the listing of the next.
        EXPECT_EQ(list_directory(directory.path()), (Names{"DIR", "IN.TXT"}));
    }
}

TEST(Program, ColumnLimitEndsTheRunAtOnce) {
    TempDir directory;
    write_file(directory / "IN.TXT", "a\r\n");
    // The /J7 after /X5 mixes the two kinds of column list and ends the run. The /? behind it is
    // never acted on: the expected output is the message alone, without a final line feed or the
    // help screen. OUT.TXT is not created either, so the options are settled before the output is
    // opened.
    RunResult result = parmel_in(directory, {"IN.TXT", "OUT.TXT", "/X5", "/J7", "/?"});
    EXPECT_EQ(result.status, 1);
    EXPECT_BYTES(result.out, "\n** At most 10 column values, all /J or all /X **");
    EXPECT_EQ(list_directory(directory.path()), (Names{"IN.TXT"}));
}

TEST(Program, LongNames) {
    TempDir directory;
    // Both names are far longer than DOS allows but stay below the 255 bytes that common host file
    // systems accept, so creating the input cannot fail for its length.
    std::string input_name(120, 'i');
    std::string output_name(200, 'o');
    write_file(directory / input_name, "a\r\nb\r\n");
    RunResult result = parmel_in(directory, {input_name, output_name});
    EXPECT_EQ(result.status, 0);
    EXPECT_BYTES(read_file(directory / output_name), "a b\r\n");
}

TEST(Program, RefusesToCopyAFileOntoItself) {
    const std::string text = "a\r\nb\r\n";
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> setup;
        std::string output_name;
        Names files_left;
    };
    auto nothing = [](const TempDir&) {};
    // Each output name reaches IN.TXT by another route: a dot component, different case, a detour
    // through a subdirectory, a second hard link and a symbolic link. Comparing the names as text
    // would miss all five.
    for (const Case& test : {
             Case{"dot", nothing, "./IN.TXT", {"IN.TXT"}},
             Case{"case", nothing, "in.Txt", {"IN.TXT"}},
             Case{"directory",
                  [](const TempDir& d) { fs::create_directory(d / "SUB"); },
                  "SUB/../IN.TXT",
                  {"IN.TXT", "SUB"}},
             Case{"hard link",
                  [](const TempDir& d) { fs::create_hard_link(d / "IN.TXT", d / "HARD.TXT"); },
                  "HARD.TXT",
                  {"HARD.TXT", "IN.TXT"}},
             Case{"symbolic link",
                  [](const TempDir& d) { fs::create_symlink("IN.TXT", d / "SOFT.TXT"); },
                  "SOFT.TXT",
                  {"IN.TXT", "SOFT.TXT"}},
         }) {
        TempDir directory;
        write_file(directory / "IN.TXT", text);
        // The setup runs after IN.TXT is written because a hard link can only be made to an
        // existing file.
        test.setup(directory);
        RunResult result = parmel_in(directory, {"IN.TXT", test.output_name});
        EXPECT_EQ(result.status, 1) << test.name;
        EXPECT_BYTES(result.out,
                     "\n** Input and output are the same file " + test.output_name + " **\n");
        // Opening the output for writing would empty the input, so unchanged text shows that the
        // refusal comes before any truncation.
        EXPECT_EQ(read_file(directory / "IN.TXT"), text) << test.name;
        EXPECT_EQ(list_directory(directory.path()), test.files_left) << test.name;
    }
}

TEST(Program, FullDiskIsReported) {
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // One block that only the close writes, and enough text to fail inside the copy.
    for (size_t size : {size_t{6}, size_t{3} << 20}) {
        TempDir directory;
        std::string text = joiner_tests::repeated("a\r\n", size / 3);
        write_file(directory / "IN.TXT", text);
        // Writes through this link reach /dev/full, where they fail for lack of space. The link's
        // target is relative to the directory that holds the link, which is why fs::relative
        // starts from there.
        fs::create_symlink(fs::relative("/dev/full", directory.path()), directory / "FULL.TXT");
        RunResult result = parmel_in(directory, {"IN.TXT", "FULL.TXT"});
        EXPECT_EQ(result.status, 1) << size;
        EXPECT_BYTES(result.out, "\n** Could not write output file FULL.TXT **\n");
        EXPECT_EQ(read_file(directory / "IN.TXT"), text);
    }
}

// Each failure message on standard output is followed by the host's reason on standard error.
TEST(ParmelEndToEnd, HostReasonsFollowTheMessages) {
    TempDir directory;
    write_file(directory / "in.txt", "text\r\n");
    std::filesystem::create_directory(directory / "folder");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
        std::string reason;
    };
    // The cases cover a failed open of the input, a failed open of the output, and a write that
    // fails after both opened. The DOS path C:\dev\full reaches the host's /dev/full, yet both
    // messages repeat the name as it was typed.
    const Case cases[] = {
        {{"missing.txt", "out.txt"},
         "\n** Could not open input file missing.txt **\n",
         "PARMEL: missing.txt: No such file or directory\n"},
        {{"folder", "out.txt"},
         "\n** Could not open input file folder **\n",
         "PARMEL: folder: Is a directory\n"},
        {{"in.txt", "folder"},
         "\n** Could not open output file folder **\n",
         "PARMEL: folder: Is a directory\n"},
        {{"in.txt", "C:\\dev\\full"},
         "\n** Could not write output file C:\\dev\\full **\n",
         "PARMEL: C:\\dev\\full: No space left on device\n"},
    };
    for (const Case& test : cases) {
        RunResult result = parmel_in(directory, test.arguments);
        // Only the start of the output is compared, because the help screen follows the message
        // after a failed open but not after a failed write.
        EXPECT_BYTES(result.out.substr(0, test.message.size()), test.message);
        EXPECT_EQ(result.err, test.reason);
        EXPECT_EQ(result.status, 1);
    }
}

TEST(ParmelEndToEnd, AFullStandardOutputIsToldAndFails) {
    TempDir directory;
    testing_support::RunOptions options;
    options.directory = directory.path();
    options.output_file = "/dev/full";
    // Without arguments the program only shows the help screen, so the full device can be met
    // nowhere but on standard output. The reason has to go to standard error, the one stream that
    // still works.
    RunResult result = run(testing_support::executable("PARMEL"), {}, options);
    EXPECT_EQ(result.err, "PARMEL: standard output: No space left on device\n");
    EXPECT_EQ(result.status, 1);
}

// "-" names standard input as the input and standard output as the output; messages then
// keep out of the copy, on standard error.
TEST(ParmelEndToEnd, DashNamesStandardInputAndOutput) {
    // Mixes CR LF with bare LF, so the expected bytes also show that standard streams get the same
    // line end handling as files: a and b are joined, and the empty line stays as the paragraph
    // break.
    const std::string text = "a\r\nb\n\nc\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string input;  // standard input
        std::string out;    // standard output
        Names files_left;
        std::string out_file;  // OUT.TXT's bytes, when left
    };
    // IN.TXT holds the text in every case, also where it is not named. The last case has empty
    // standard input and expects empty output, so reading the file by mistake would show. The
    // listings also prove that no file called "-" is created.
    const Case cases[] = {
        {{"-", "-", "/L"}, text, "a b\n\nc\n", {"IN.TXT"}, ""},
        {{"-", "OUT.TXT"}, text, "", {"IN.TXT", "OUT.TXT"}, "a b\r\n\r\nc\r\n"},
        {{"IN.TXT", "-"}, "", "a b\r\n\r\nc\r\n", {"IN.TXT"}, ""},
        {{"-", "-"}, "", "", {"IN.TXT"}, ""},
    };
    for (const Case& test : cases) {
        TempDir directory;
        write_file(directory / "IN.TXT", text);
        testing_support::RunOptions options;
        options.directory = directory.path();
        options.input = test.input;
        RunResult result = run(testing_support::executable("PARMEL"), test.arguments, options);
        EXPECT_EQ(result.status, 0) << test.arguments[0] << " " << test.arguments[1];
        EXPECT_BYTES(result.out, test.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(list_directory(directory.path()), test.files_left);
        // An empty out_file means that OUT.TXT must not exist, which the listing has already
        // checked.
        if (!test.out_file.empty()) {
            EXPECT_BYTES(read_file(directory / "OUT.TXT"), test.out_file);
        }
    }
}

TEST(ParmelEndToEnd, FailuresWithStandardOutputAsTheOutputGoToStandardError) {
    TempDir directory;
    // Standard output is the copy itself here, so it must stay empty; the message, the host's
    // reason and the help screen all move to standard error, in that order.
    RunResult missing = parmel_in(directory, {"NONE.TXT", "-"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_BYTES(missing.out, "");
    EXPECT_BYTES(missing.err,
                 "\n** Could not open input file NONE.TXT **\n"
                 "PARMEL: NONE.TXT: No such file or directory\n" +
                     help_screen());

    testing_support::RunOptions options;
    options.directory = directory.path();
    options.input = "a\n";
    options.output_file = "/dev/full";
    // The input is fine and only the writing fails, so the message and reason appear without the
    // help screen. The message keeps the "-" as typed, while the reason names the stream.
    RunResult full = run(testing_support::executable("PARMEL"), {"-", "-"}, options);
    EXPECT_EQ(full.status, 1);
    EXPECT_BYTES(full.err,
                 "\n** Could not write output file - **\n"
                 "PARMEL: standard output: No space left on device\n");
}

// An absolute host path begins with "/" like an option; where its directory exists it is the
// file it names, so a message names that file and not the next argument.
TEST(ParmelEndToEnd, HostAbsolutePathsAreFileNames) {
    TempDir directory;
    // Resolves symbolic links in the temporary path, so the names built from it begin with "/" and
    // lead directly to the directory.
    std::string root = fs::canonical(directory.path()).string();
    write_file(directory / "IN.TXT", "a\r\nb\r\n");
    // The third argument also begins with "/" but is still an option, as the bare LF in the output
    // shows.
    RunResult copied = parmel_in(directory, {root + "/IN.TXT", root + "/OUT.TXT", "/L"});
    EXPECT_EQ(copied.status, 0);
    EXPECT_BYTES(read_file(directory / "OUT.TXT"), "a b\n");

    // If the path were taken for an option, OTHER.TXT would become the input and be the name in
    // the message.
    RunResult missing = parmel_in(directory, {root + "/NONE.TXT", "OTHER.TXT"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_BYTES(missing.out,
                 "\n** Could not open input file " + root + "/NONE.TXT **\n" + help_screen());
    EXPECT_EQ(missing.err, "PARMEL: " + root + "/NONE.TXT: No such file or directory\n");

    // Without such a directory it is an option as on DOS, ignored: the next name is the input.
    RunResult option = parmel_in(directory, {"/NODIR/NONE.TXT", "IN.TXT", "/B"});
    // With the first argument ignored and /B an option, IN.TXT is the only name left and becomes
    // the input, so the output is what is missing.
    EXPECT_EQ(option.status, 1);
    EXPECT_BYTES(option.out, "\n** Could not open output file  (NOT GIVEN!) **\n" + help_screen());
    // OUT.TXT is left from the successful copy above; the two failed runs added nothing.
    EXPECT_EQ(list_directory(directory.path()), (Names{"IN.TXT", "OUT.TXT"}));
}

}  // namespace
