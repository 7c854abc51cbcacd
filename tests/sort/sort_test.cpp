// SPDX-License-Identifier: BSD-2-Clause
// The built SORT: its order on a table of small inputs, its options and their errors, a tiny
// memory budget on a large input, temporary files that never outlive it (nor have a name while
// it runs), and failures to write, to read and to make a temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "fake_machine.h"
#include "process.h"
#include "sort_reference.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::list_directory;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::visible;

using Arguments = std::vector<std::string>;
using Environment = std::map<std::string, std::optional<std::string>>;

// Starts the built SORT as a separate process and hands back its status, output and messages.
// Tests that also need an output file, a working directory or a shell around SORT fill in
// RunOptions themselves instead.
RunResult sort_with(const Arguments& arguments, const std::string& input,
                    const Environment& environment = {}) {
    RunOptions options;
    options.input = input;
    options.environment = environment;
    return run(testing_support::executable("SORT"), arguments, options);
}

// One row of the table below. The name becomes the end of the test's name, so it must be unique in
// the table and, by GoogleTest's rules, made of letters, digits and underscores.
struct SortCase {
    const char* name;
    Arguments arguments;
    std::string input;
    std::string out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SortCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const SortCase& test, std::ostream* out) {
    *out << test.name;
}

class SortOrder : public testing::TestWithParam<SortCase> {};

TEST_P(SortOrder, WritesTheLinesInOrder) {
    const SortCase& test = GetParam();
    RunResult result = sort_with(test.arguments, test.input);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_BYTES(result.out, test.out);
}

// The s suffix keeps text after a NUL, which a plain literal would lose. In OnlyLettersFold, a
// counts as A (0x41) and Z stays 0x5A, so both come before [ (0x5B), _ (0x5F) and ` (0x60);
// folding to lower case would put them after. In ShortLineHasAnEmptyKey the keys from column 3 of
// abc, b and zza are c, nothing and a, hence b, zza, abc. The number in HugeColumn is beyond 64
// bits yet accepted: each key is then empty and the whole lines decide. The lambda at the end
// names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Sort, SortOrder,
    testing::Values(SortCase{"Empty", {}, "", ""}, SortCase{"OneLine", {}, "a\n", "a\n"},
                    SortCase{"OneLineWithoutEnd", {}, "a", "a\n"},
                    SortCase{"LastLineWithoutEnd", {}, "b\na", "a\nb\n"},
                    SortCase{"LastLineGetsCrLf", {}, "b\r\na", "a\r\nb\r\n"},
                    SortCase{"CrAtTheVeryEndStartsACrLf", {}, "b\na\r", "a\r\nb\n"},
                    SortCase{"CrLfKept", {}, "b\r\nA\r\na\r\n", "A\r\na\r\nb\r\n"},
                    SortCase{"MixedEndsKeptLineByLine", {}, "b\r\na\n", "a\nb\r\n"},
                    SortCase{"LfBeforeCrLfForEqualLines", {}, "a\r\na\n", "a\na\r\n"},
                    SortCase{"CrInsideALineIsText", {}, "a\rb\na\n", "a\na\rb\n"},
                    SortCase{"BlankLines", {}, "b\n\na\n\n", "\n\na\nb\n"},
                    SortCase{"FoldedTiesByRawBytes", {}, "b\nB\na\nA\n", "A\na\nB\nb\n"},
                    SortCase{"OnlyLettersFold", {}, "_\n[\na\nZ\n`\n{\n", "a\nZ\n[\n_\n`\n{\n"},
                    SortCase{"PrefixFirst", {}, "abc\nab\nABD\n", "ab\nabc\nABD\n"},
                    SortCase{"LongCommonPrefix",
                             {},
                             "0123456789abcdefghijB\n0123456789ABCDEFGHIJa\n",
                             "0123456789ABCDEFGHIJa\n0123456789abcdefghijB\n"},
                    SortCase{"HighBytesUnsignedAndUnfolded",
                             {},
                             "\xe9\na\n\x80\n\xe1\n\xc1\n",
                             "a\n\x80\n\xc1\n\xe1\n\xe9\n"},
                    SortCase{"NulBytes", {}, "a\0b\na\n\0\n"s, "\0\na\na\0b\n"s},
                    SortCase{"NulAfterPrefix", {}, "a\0\0\na\0\na\n"s, "a\na\0\na\0\0\n"s},
                    SortCase{"Reverse", {"/R"}, "a\nc\nb\n", "c\nb\na\n"},
                    SortCase{"ReverseInLowerCase", {"/r"}, "a\nc\nb\n", "c\nb\na\n"},
                    SortCase{"ReverseTurnsTiesToo", {"/R"}, "A\na\nB\n", "B\na\nA\n"},
                    SortCase{"Column", {"/+2"}, "xb\nya\nzc\n", "ya\nxb\nzc\n"},
                    SortCase{"ShortLineHasAnEmptyKey", {"/+3"}, "abc\nb\nzza\n", "b\nzza\nabc\n"},
                    SortCase{"ColumnTiesByTheWholeLine", {"/+2"}, "ba\naa\nBa\n", "Ba\naa\nba\n"},
                    SortCase{"ColumnOne", {"/+1"}, "b\na\n", "a\nb\n"},
                    SortCase{"ColumnAndReverse", {"/+2", "/R"}, "xb\nya\nzc\n", "zc\nxb\nya\n"},
                    SortCase{"LaterColumnHolds", {"/+1", "/+2"}, "ab\nba\n", "ba\nab\n"},
                    SortCase{"HugeColumn", {"/+99999999999999999999999"}, "b\na\n", "a\nb\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sort, RefusesUnknownOptions) {
    // Columns count from 1, so /+0 is refused along with a missing number and one with text after
    // it. An option starting with a dash and a file name get the same message.
    for (const char* option : {"/X", "/+0", "/+", "/+2x", "/RR", "-r", "FILE.TXT"}) {
        // A valid /R goes first, so the message must name the argument that is wrong and not
        // simply the first one.
        RunResult result = sort_with({"/R", option}, "b\na\n");
        EXPECT_EQ(result.status, 1) << option;
        EXPECT_EQ(result.out, "") << option;
        EXPECT_EQ(result.err, std::string("SORT: invalid option ") + option +
                                  " (the options are /R and /+n)\n");
    }
}

TEST(Sort, ReadsItsMemoryBudgetFromSortmem) {
    // The largest value here, 9999999999G, is about 10^19 bytes and still below 2^64, about 1.8 *
    // 10^19. The list of refused values below has the same number with one more digit, about
    // 10^20, which no longer fits.
    for (const char* budget : {"1000", "70000", "64k", "64K", "1m", "1G", "9999999999G", ""}) {
        RunResult result = sort_with({}, "b\na\n", {{"SORTMEM", budget}});
        EXPECT_EQ(result.status, 0) << budget << ": " << result.err;
        EXPECT_EQ(result.out, "a\nb\n") << budget;
    }
    for (const char* budget :
         {"12X", "0", "K", "1.5M", "-1", "99999999999999999999", "99999999999G"}) {
        RunResult result = sort_with({}, "b\na\n", {{"SORTMEM", budget}});
        EXPECT_EQ(result.status, 1) << budget;
        EXPECT_EQ(result.out, "") << budget;
        EXPECT_EQ(result.err, std::string("SORT: invalid SORTMEM value ") + budget +
                                  " (bytes, or a number with K, M or G)\n");
    }
}

// Lines of every kind of length, some far longer than the merge's read buffers or the whole
// budget, with mixed line ends and no end on the last line.
std::string mixed_input(unsigned seed, size_t lines) {
    // The standard fixes the numbers mt19937 gives for a seed, and taking remainders avoids the
    // library's distributions, whose results may differ between implementations. The same seed
    // therefore gives the same input everywhere.
    std::mt19937 random(seed);
    // There is no LF here, so each pass of the loop adds exactly one line. The CR can fall inside
    // a line, or last before a bare LF, where it makes a CR LF.
    const std::string alphabet = "aAbBzZ_ \0\xe1\r"s;
    std::string input;
    for (size_t line = 0; line < lines; ++line) {
        size_t length = random() % 100;
        // About one line in 500 gets 5000 to 304999 bytes; a budget of 64K is 65536 bytes, so many
        // of these exceed it alone.
        if (random() % 500 == 0) length = 5000 + random() % 300000;
        std::string text(length, 'x');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        // The shared 28 bytes force comparisons to go well past the start of the line. Column 5
        // still falls inside them.
        if (random() % 4 == 0) text = "prefix shared by many lines:" + text;
        input += text + (random() % 3 == 0 ? "\r\n" : "\n");
    }
    input += "last line without its end";
    return input;
}

TEST(Sort, ATinyBudgetGivesTheSameOutputAndLeavesNoTemporaryFile) {
    std::string input = mixed_input(7, 40000);
    // Guards the test's own premise: more than fifty times the 64K budget, so the input cannot be
    // sorted in memory in one piece.
    ASSERT_GT(input.size(), 50u * 64 * 1024);
    for (const Arguments& arguments : {Arguments{}, Arguments{"/R"}, Arguments{"/+5"}}) {
        // The oracle takes a flag and a column instead of options, so the arguments are translated
        // here. A new entry in the loop's list needs its translation too, or the oracle would sort
        // in the plain order.
        bool descending = !arguments.empty() && arguments[0] == "/R";
        size_t column = !arguments.empty() && arguments[0] == "/+5" ? 5 : 1;
        std::string expected = sort_reference::sorted(input, descending, column);
        TempDir temporary;
        RunResult result =
            sort_with(arguments, input, {{"SORTMEM", "64K"}, {"TMPDIR", temporary.path()}});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out.size(), expected.size());
        EXPECT_BYTES(result.out, expected);
        // The directory is made anew for each run and used by SORT alone, so whatever is listed
        // here would be a file SORT left behind.
        EXPECT_EQ(list_directory(temporary.path()), Arguments{});
    }
}

TEST(Sort, AFullOutputIsAFailure) {
    // Declared outside the loop, so the directory is shared by the three runs and must be empty
    // after each one.
    TempDir temporary;
    // Within one write buffer, beyond it, and beyond the budget.
    for (const auto& [input, budget] : {std::pair{"b\na\n"s, "64M"},
                                        {mixed_input(3, 5000), "64M"},
                                        {mixed_input(3, 5000), "64K"}}) {
        RunOptions options;
        options.input = input;
        // On Linux this device opens normally and fails each write with "no space left", so the
        // error can only show up once SORT writes, or flushes what it has buffered.
        options.output_file = "/dev/full";
        options.environment = {{"SORTMEM", budget}, {"TMPDIR", temporary.path()}};
        RunResult result = run(testing_support::executable("SORT"), {}, options);
        EXPECT_EQ(result.status, 1) << input.size() << " bytes, " << budget;
        EXPECT_EQ(result.err, "SORT: cannot write the output: No space left on device\n");
        EXPECT_EQ(list_directory(temporary.path()), Arguments{});
    }
}

// Each line of text without its first skip bytes, for lines too long to show whole.
std::string line_ends(const std::string& text, size_t skip) {
    std::string shown;
    for (size_t start = 0; start < text.size();) {
        // Without a further LF, find gives npos and the minimum becomes the last index, so end is
        // the size of the text: in "ab\ncd" the second line starts at 3 and ends at min(npos, 4) +
        // 1 = 5. The loop's condition rules out an empty text, for which size() - 1 would wrap
        // around.
        size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        // A line shorter than skip is cut to nothing; without the minimum, from would pass end and
        // the length below would wrap around.
        size_t from = std::min(start + skip, end);
        shown += visible(text.substr(from, end - from)) + " ";
        start = end;
    }
    return shown;
}

TEST(Sort, LinesLongerThanTheBudgetSortByTheirEnds) {
    // More than the 65536 bytes of the smaller budget, and equal in all lines, so only the tails
    // decide. Ascending they come out as: empty with LF, empty with CR LF twice (the last line
    // takes that end), \x01, \r\x01, A, B, b with LF, b with CR LF. B precedes b because the
    // folded tie goes to the raw bytes.
    const std::string common(100000, 'a');
    std::string input;
    for (const char* tail :
         {"b\r\n", "\x01\n", "\r\n", "\n", "B\n", "\r\x01\r\n", "A\r\n", "b\n"}) {
        input += common + tail;
    }
    input += common;  // the last, without its end
    for (const char* budget : {"64M", "64K"}) {
        for (bool descending : {false, true}) {
            TempDir temporary;
            RunResult result = sort_with(descending ? Arguments{"/R"} : Arguments{}, input,
                                         {{"SORTMEM", budget}, {"TMPDIR", temporary.path()}});
            EXPECT_EQ(result.status, 0) << result.err;
            std::string expected = sort_reference::sorted(input, descending);
            // A plain comparison with its own message, so that a failure shows the tails and not
            // nine lines of 100000 bytes each.
            EXPECT_TRUE(result.out == expected)
                << budget << (descending ? " /R" : "")
                << "\n  got: " << line_ends(result.out, common.size())
                << "\n want: " << line_ends(expected, common.size());
        }
    }
}

// A file of long lines sorted onto itself (the output opened read-write on the input): the
// lines are read once before any is written, never copied from where the output has been.
TEST(Sort, AFileSortedOntoItselfKeepsEveryLine) {
    TempDir directory;
    std::vector<std::string> lines;
    for (int index = 0; index < 2000; ++index) {
        char number[8];
        // 7919 shares no factor with 2000, so the remainders run through 0 to 1999 once each in a
        // scattered order: 0, 1919, 1838 and so on. Six digits and the closing NUL fit the eight
        // bytes.
        std::snprintf(number, sizeof number, "%06d", (index * 7919) % 2000);
        // Each line has 6 + 2000 + 1 = 2007 bytes, about 4 MB in all against a budget of 1M, so
        // the input does not fit in memory at once.
        lines.push_back(number + std::string(2000, 'A') + "\n");
    }
    std::string input;
    for (const std::string& line : lines) input += line;
    // All numbers differ and have the same width, so this plain byte order is also SORT's order.
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines) sorted += line;
    testing_support::write_file(directory / "f", input);
    RunOptions options;
    options.directory = directory.path();
    options.environment = {{"SORTMEM", "1M"}, {"TMPDIR", directory.path()}};
    // 1<> opens f for reading and writing without truncating it, where > would empty it before
    // SORT read a byte. The output is as long as the input, so it covers the old contents
    // completely. The program's path arrives as $0, which spares quoting it inside the script.
    RunResult result = run(
        "/bin/sh", {"-c", "exec \"$0\" < f 1<> f", testing_support::executable("SORT")}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(testing_support::read_file(directory / "f") == sorted);
}

TEST(Sort, AnUnreadableInputIsAFailure) {
    TempDir directory;
    // A directory can be opened for reading but not read, so the redirection succeeds and the
    // failure reaches SORT at its first read.
    fs::create_directory(directory / "DIR");
    RunOptions options;
    options.directory = directory.path();
    RunResult result = run(testing_support::executable("COMMAND"), {"/C", "SORT < DIR"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "SORT: cannot read the input: Is a directory\n");
}

TEST(Sort, NeedsATemporaryDirectoryOnlyWhenTheInputOutgrowsTheBudget) {
    std::string small = "b\na\n";
    std::string large = mixed_input(5, 5000);
    // Creating a file in this place must fail, so the small input's success shows that SORT did
    // not try. The large input fails before a line is written, as its empty output shows.
    Environment environment = {{"SORTMEM", "64K"}, {"TMPDIR", "/nonexistent/place"}};
    RunResult fits = sort_with({}, small, environment);
    EXPECT_EQ(fits.status, 0);
    EXPECT_EQ(fits.out, "a\nb\n");
    RunResult spills = sort_with({}, large, environment);
    EXPECT_EQ(spills.status, 1);
    EXPECT_EQ(spills.out, "");
    EXPECT_EQ(spills.err,
              "SORT: cannot create a temporary file in /nonexistent/place: No such file or "
              "directory\n");
}

// Whether process has a file open in directory (a temporary file without a name).
bool has_file_open_in(pid_t process, const std::string& directory) {
    // The process may close a descriptor, or end, between the listing and the reading of a link.
    // With an error code that gives an empty target, which does not match, instead of an
    // exception.
    std::error_code ignored;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", ignored)) {
        fs::path target = fs::read_symlink(entry.path(), ignored);
        // Linux shows an unlinked file as its former path with " (deleted)" after it, so the start
        // of the path is what can be compared. The slash keeps a sibling directory whose name
        // merely begins the same from matching.
        if (target.string().rfind(directory + "/", 0) == 0) return true;
    }
    return false;
}

TEST(Sort, TemporaryFilesHaveNoNameEvenWhileItRunsAndGoWithASignal) {
    std::string sort = testing_support::executable("SORT");
    for (int signal_number : {SIGINT, SIGTERM, SIGPIPE}) {
        TempDir temporary;
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(feed[0], STDIN_FILENO);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            close(feed[0]);
            close(feed[1]);
            setenv("SORTMEM", "64K", 1);
            setenv("TMPDIR", temporary.path().c_str(), 1);
            // An ignored signal stays ignored across exec. If the test runner was started with
            // these ignored, SORT would outlive the signal sent below.
            signal(SIGINT, SIG_DFL);
            signal(SIGPIPE, SIG_DFL);
            execl(sort.c_str(), sort.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves without running the exit handlers or
            // flushing the buffers copied from the test process.
            _exit(127);
        }
        // With the parent's read end closed, a write to a SORT that has died fails at once instead
        // of blocking on a full pipe that nobody reads.
        close(feed[0]);
        std::string input = mixed_input(11, 3000);
        // The input is larger than the budget, and a blocking write returns the full count only
        // once SORT has taken all but what the pipe itself can hold.
        bool fed = write(feed[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
        EXPECT_TRUE(fed);
        // The input is still open: SORT has spilled runs and waits for more.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool spilled = false;
        // The state is polled every 10 ms for up to 20 seconds, since nothing announces a spill.
        // The loop stops at the first file found, and spilled keeps the answer for the check
        // below.
        while (!(spilled = has_file_open_in(child, temporary.path())) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(spilled) << "signal " << signal_number;
        // SORT is still running with a file open in this directory, so an empty listing now means
        // that the file has no name there.
        EXPECT_EQ(list_directory(temporary.path()), Arguments{}) << "signal " << signal_number;
        kill(child, signal_number);
        int status = 0;
        // The child is reaped before the write end is closed. An earlier close would end SORT's
        // input and let it finish by itself instead of by the signal.
        waitpid(child, &status, 0);
        close(feed[1]);
        // The signal itself must have ended SORT; a handler that cleaned up and called exit would
        // fail this check.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
            << "signal " << signal_number;
        EXPECT_EQ(list_directory(temporary.path()), Arguments{}) << "signal " << signal_number;
    }
}

}  // namespace
