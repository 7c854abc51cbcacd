// SPDX-License-Identifier: BSD-2-Clause
// The built COMMAND in a fresh directory: every redirection form, the program search (own
// directory, then absolute PATH entries, never the current directory), the failures that run
// nothing, and the exit status or signal of the program passed on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "fake_machine.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::list_directory;
using testing_support::read_file;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::visible;
using testing_support::write_file;

using Files = std::map<std::string, std::string>;
using Arguments = std::vector<std::string>;

// Runs COMMAND as a child process in temporary directories and checks its status, its output and
// the files left behind. The table-driven tests lay out files with put_files, run a command line
// through command_in and read the directory back with files_in, so that a stray, missing or
// altered file fails the comparison. The program run is mostly PROBE, which by the expected
// outputs prints its arguments in brackets on one line and then its standard input. The signal
// test goes through wait_status instead, which forks for itself to get the raw wait status.
const std::string probe = std::string(PROBE_DIRECTORY) + "/PROBE";

// PATH holds just the probe's directory unless a test gives its own, so tests of the program
// search decide exactly which entries are looked through.
RunResult command_in(const TempDir& directory, const Arguments& arguments,
                     const std::string& search_path = PROBE_DIRECTORY) {
    RunOptions options;
    options.directory = directory.path();
    options.environment["PATH"] = search_path;
    return run(testing_support::executable("COMMAND"), arguments, options);
}

// A directory is entered as the marker <dir>, the same one put_files reads, so a layout made by
// put_files compares equal when nothing has touched it.
Files files_in(const TempDir& directory) {
    Files files;
    for (const std::string& name : list_directory(directory.path())) {
        files[name] = fs::is_directory(directory / name) ? "<dir>" : read_file(directory / name);
    }
    return files;
}

// The map gives the names in sorted order, so the got and want texts of a failed comparison can be
// read side by side.
std::string shown(const Files& files) {
    std::string text;
    for (const auto& [name, bytes] : files) text += name + "=" + visible(bytes) + " ";
    return text;
}

void put_files(const TempDir& directory, const Files& files) {
    for (const auto& [name, bytes] : files) {
        // The marker asks for a directory; any other value is the file's exact contents.
        if (bytes == "<dir>") {
            fs::create_directories(directory / name);
        } else {
            write_file(directory / name, bytes);
        }
    }
}

// Adds the owner's permissions to those already there. Without the execute bit a planted script
// would be passed over by the search, and a test that it does not run would prove nothing.
void make_runnable(const std::string& path) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// OLD.TXT has contents so that replacing and appending give different results: "[a]\n" against
// "old\n[a]\n". The name with a blank can only be given in quotes.
const Files fixture = {{"IN.TXT", "in\n"}, {"my input.txt", "spaced\n"}, {"OLD.TXT", "old\n"}};

// Takes the files by value, so the shared fixture is never changed. A name already present gets
// the new contents and a new one is added.
Files with(Files files, const Files& changes) {
    for (const auto& [name, bytes] : changes) files[name] = bytes;
    return files;
}

// The name becomes part of the test's name, so it must be unique within the table and made of
// letters and digits. The expected files are the whole directory, inputs included, and not just
// what the command changed.
struct RedirectionCase {
    const char* name;
    Arguments arguments;
    std::string out;    // standard output of the processor
    Files files_after;  // everything in the directory afterwards
};

// GoogleTest finds this through the type's namespace and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const RedirectionCase& test, std::ostream* out) {
    *out << test.name;
}

class Redirections : public testing::TestWithParam<RedirectionCase> {};

// The checks are EXPECT and not ASSERT, so a wrong status still lets the output and the directory
// be compared and shown.
TEST_P(Redirections, RunTheProgramWithTheFilesInPlace) {
    const RedirectionCase& test = GetParam();
    TempDir directory;
    put_files(directory, fixture);
    RunResult result = command_in(directory, test.arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_BYTES(result.out, test.out);
    Files files = files_in(directory);
    EXPECT_EQ(files, test.files_after)
        << "  got: " << shown(files) << "\n want: " << shown(test.files_after);
}

// A redirection may stand before, after or between arguments and is not passed to the program. Run
// without arguments, PROBE prints an empty first line, hence "\nin\n". In
// PathsMatchWithoutRegardToCase, in.txt finds the existing IN.TXT, while Out.Txt matches nothing
// and is created as spelled. In LaterOutputHolds both files are created but only the last one
// receives output, so A.TXT is left empty.
INSTANTIATE_TEST_SUITE_P(
    Command, Redirections,
    testing::Values(
        RedirectionCase{"InputSeparate", {"/C", "PROBE a < IN.TXT"}, "[a]\nin\n", fixture},
        RedirectionCase{"InputAttached", {"/C", "PROBE a<IN.TXT"}, "[a]\nin\n", fixture},
        RedirectionCase{"InputBeforeArgument", {"/C", "PROBE <IN.TXT a"}, "[a]\nin\n", fixture},
        RedirectionCase{"OutputSeparate",
                        {"/C", "PROBE a > OUT.TXT"},
                        "",
                        with(fixture, {{"OUT.TXT", "[a]\n"}})},
        RedirectionCase{
            "OutputAttached", {"/C", "PROBE a>OUT.TXT"}, "", with(fixture, {{"OUT.TXT", "[a]\n"}})},
        RedirectionCase{"OutputReplacesTheFile",
                        {"/C", "PROBE a > OLD.TXT"},
                        "",
                        with(fixture, {{"OLD.TXT", "[a]\n"}})},
        RedirectionCase{"AppendSeparate",
                        {"/C", "PROBE a >> OLD.TXT"},
                        "",
                        with(fixture, {{"OLD.TXT", "old\n[a]\n"}})},
        RedirectionCase{"AppendAttached",
                        {"/C", "PROBE a>>OLD.TXT"},
                        "",
                        with(fixture, {{"OLD.TXT", "old\n[a]\n"}})},
        RedirectionCase{"AppendCreates",
                        {"/C", "PROBE a >> NEW.TXT"},
                        "",
                        with(fixture, {{"NEW.TXT", "[a]\n"}})},
        RedirectionCase{"BothAttached",
                        {"/C", "PROBE<IN.TXT>OUT.TXT"},
                        "",
                        with(fixture, {{"OUT.TXT", "\nin\n"}})},
        RedirectionCase{"CommandSplitOverArguments",
                        {"/C", "PROBE", "<", "IN.TXT", ">", "OUT.TXT"},
                        "",
                        with(fixture, {{"OUT.TXT", "\nin\n"}})},
        RedirectionCase{"QuotedNamesWithBlanks",
                        {"/C", "PROBE < \"my input.txt\" > \"my output.txt\""},
                        "",
                        with(fixture, {{"my output.txt", "\nspaced\n"}})},
        RedirectionCase{"QuotedArgumentsAreNeverRedirections",
                        {"/C", "PROBE \"a<b\" \">c\" \"d >> e\""},
                        "[a<b][>c][d >> e]\n",
                        fixture},
        RedirectionCase{"PathsMatchWithoutRegardToCase",
                        {"/C", "probe < in.txt > Out.Txt"},
                        "",
                        with(fixture, {{"Out.Txt", "\nin\n"}})},
        RedirectionCase{"SwitchInLowerCase", {"/c", "PROBE x"}, "[x]\n", fixture},
        RedirectionCase{"LaterOutputHolds",
                        {"/C", "PROBE a > A.TXT > B.TXT"},
                        "",
                        with(fixture, {{"A.TXT", ""}, {"B.TXT", "[a]\n"}})}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that a redirection creates or truncates is never reached through a symbolic link in
// its place: the command fails before anything runs and the link's target stays as it was.
// An input file is read through a link as any file is.
TEST(Command, OutputRedirectionsNeverFollowALink) {
    // Both forms are tried because one would truncate the link's target and the other would add to
    // it; the unchanged "old\n" below rules out either.
    for (const char* redirection : {">", ">>"}) {
        TempDir directory;
        put_files(directory, fixture);
        fs::create_symlink(directory / "OLD.TXT", directory / "LINK.TXT");
        RunResult result =
            command_in(directory, {"/C", std::string("PROBE a ") + redirection + " LINK.TXT"});
        EXPECT_EQ(result.status, 1) << redirection;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "COMMAND: cannot open LINK.TXT: a symbolic link stands in its place\n");
        EXPECT_EQ(read_file(directory / "OLD.TXT"), "old\n");
        // The link itself must survive too: replacing it with a regular file would also leave the
        // target intact.
        EXPECT_TRUE(fs::is_symlink(directory / "LINK.TXT"));
    }
    // The input half uses a fresh directory and expects the target's contents to arrive through
    // the link.
    TempDir directory;
    put_files(directory, fixture);
    fs::create_symlink(directory / "IN.TXT", directory / "LINK.TXT");
    RunResult result = command_in(directory, {"/C", "PROBE a < LINK.TXT"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "[a]\nin\n");
}

// A quoted file name may end in a backslash: the doubled one before the closing quote.
TEST(Command, AQuotedNameMayEndInABackslash) {
    TempDir directory;
    put_files(directory, fixture);
    fs::create_directory(directory / "out dir");
    RunResult result = command_in(directory, {"/C", "PROBE \"a b\\\\\" > \"out dir\\x|y.txt\""});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(directory / "out dir/x|y.txt"), "[a b\\]\n");
}

// COMMAND runs in one directory while drive D stands for another, so a path that ignored the drive
// would miss the input or leave a file in the wrong place.
TEST(Command, RedirectionPathsGoThroughTheDrives) {
    TempDir drive;
    TempDir elsewhere;
    write_file(drive / "IN.TXT", "on drive\n");
    RunOptions options;
    options.directory = elsewhere.path();
    options.environment["PATH"] = PROBE_DIRECTORY;
    // The variable named for the letter D ties that drive to a host directory.
    options.environment["DOSDRIVE_D"] = drive.path();
    RunResult result = run(testing_support::executable("COMMAND"),
                           {"/C", "PROBE < D:\\in.txt > D:\\OUT.TXT"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(drive / "OUT.TXT"), "\non drive\n");
    // An empty listing shows that no file was made in the current directory, not even one
    // literally named D:\OUT.TXT.
    EXPECT_EQ(list_directory(elsewhere.path()), Arguments{});
}

// Only the message differs between cases. Status 1, empty standard output and an unchanged
// directory are required of all of them, so they are checked in the test body.
struct FailureCase {
    const char* name;
    Arguments arguments;
    std::string err;
};

void PrintTo(const FailureCase& test, std::ostream* out) {
    *out << test.name;
}

class Failures : public testing::TestWithParam<FailureCase> {};

// Had the program run, its [marker] line would show up in standard output or in a redirection's
// file, and one of the comparisons would fail.
TEST_P(Failures, RunNothingAndSaySo) {
    const FailureCase& test = GetParam();
    TempDir directory;
    // SUB is there for the case that redirects output to a directory.
    Files before = with(fixture, {{"SUB", "<dir>"}});
    put_files(directory, before);
    RunResult result = command_in(directory, test.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, test.err);
    Files files = files_in(directory);
    EXPECT_EQ(files, before) << shown(files);
}

// Two cases pin down what a failure may leave behind: with a missing program, or with an input
// that cannot be opened, OUT.TXT must not exist afterwards. Where a file name is missing, the
// message names the redirection that lacks it, so "< >" complains about < and not about the one
// that follows. Blanks alone count as no command and give the usage line.
INSTANTIATE_TEST_SUITE_P(
    Command, Failures,
    testing::Values(
        FailureCase{"MissingProgram", {"/C", "NOSUCH a < IN.TXT"}, "Bad command or file name\n"},
        FailureCase{
            "MissingProgramOpensNoFile", {"/C", "NOSUCH > OUT.TXT"}, "Bad command or file name\n"},
        FailureCase{"UnopenableInput",
                    {"/C", "PROBE marker < MISSING.TXT > OUT.TXT"},
                    "COMMAND: cannot open MISSING.TXT: No such file or directory\n"},
        FailureCase{"OutputIsADirectory",
                    {"/C", "PROBE marker > SUB"},
                    "COMMAND: cannot open SUB: Is a directory\n"},
        FailureCase{"UnknownDrive",
                    {"/C", "PROBE marker < Q:\\IN.TXT"},
                    "COMMAND: cannot open Q:\\IN.TXT: no such drive\n"},
        FailureCase{
            "NoFileNameAtTheEnd", {"/C", "PROBE marker >"}, "COMMAND: no file name after >\n"},
        FailureCase{"NoFileNameBeforeAnotherRedirection",
                    {"/C", "PROBE < > OUT.TXT"},
                    "COMMAND: no file name after <\n"},
        FailureCase{"NoArguments", {}, "usage: COMMAND /C command\n"},
        FailureCase{"NoSwitch", {"PROBE", "marker"}, "usage: COMMAND /C command\n"},
        FailureCase{"OtherSwitch", {"/K", "PROBE marker"}, "usage: COMMAND /C command\n"},
        FailureCase{"NoCommand", {"/C"}, "usage: COMMAND /C command\n"},
        FailureCase{"OnlyBlanks", {"/C", "   "}, "usage: COMMAND /C command\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Command, PassesTheExitStatusOn) {
    TempDir directory;
    // 0 and 255 are the ends of the range an exit status can carry to the parent, and 3 is an
    // ordinary failure between them.
    for (int status : {0, 3, 255}) {
        RunResult result = command_in(directory, {"/C", "PROBE exit " + std::to_string(status)});
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(result.err, "");
    }
}

// The wait status of COMMAND run directly, which tells an ending by signal from an exit.
int wait_status(const TempDir& directory, const Arguments& arguments) {
    std::string command = testing_support::executable("COMMAND");
    std::vector<std::string> texts = {command};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings in texts, so they are taken only after the last
    // insertion; growing the vector later could move the strings and leave them dangling.
    for (std::string& text : texts) argv.push_back(text.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // The child leaves by _exit, so it neither flushes output buffers copied from the test
        // process nor runs its exit handlers. Setup failures give 126 and a failed execv 127,
        // which the caller sees as exits and not as signals.
        if (chdir(directory.path().c_str()) != 0) _exit(126);
        setenv("PATH", PROBE_DIRECTORY, 1);
        // An ignored signal stays ignored across execv, so one ignored by the test's own parent
        // would reach COMMAND that way. Restoring the defaults makes the result independent of how
        // the tests were started.
        signal(SIGINT, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        execv(command.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(Command, EndsByTheSignalThatEndedTheProgram) {
    TempDir directory;
    // SIGINT matters most: the processor itself ignores it while the program runs.
    for (int signal_number : {SIGINT, SIGTERM, SIGSEGV}) {
        int status =
            wait_status(directory, {"/C", "PROBE signal " + std::to_string(signal_number)});
        EXPECT_TRUE(WIFSIGNALED(status)) << "signal " << signal_number << ", status " << status;
        // WTERMSIG has meaning only for an ending by signal; otherwise 0 is compared, which
        // matches none of the numbers tried.
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal_number);
    }
    // The counterpart: a program that exits normally must leave COMMAND exiting normally with the
    // same status, here 7.
    int status = wait_status(directory, {"/C", "PROBE exit 7"});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

TEST(Command, NeverRunsAProgramFromTheCurrentDirectory) {
    TempDir directory;
    // SORT shares its name with a real program, while X should be found nowhere. The copy in bin
    // is bait for the relative PATH entries. Each script would print "planted" if it ran.
    for (const char* planted : {"SORT", "X", "bin/X"}) {
        write_file(directory / planted, "#!/bin/sh\necho planted\n");
        make_runnable(directory / planted);
    }
    // The lines are out of order, so "a" before "b" in the output proves that the real SORT ran.
    write_file(directory / "IN.TXT", "b\na\n");
    // Nothing absolute to search: only the processor's own directory counts.
    const std::string relative_only = ":.:bin:./bin";
    for (const char* command : {"SORT < IN.TXT", "sort<IN.TXT"}) {
        RunResult result = command_in(directory, {"/C", command}, relative_only);
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_EQ(result.out, "a\nb\n") << command;
    }
    // X is executable and within reach of every relative entry, yet it must be reported as
    // missing, which shows that such entries are skipped and not merely searched last.
    RunResult result = command_in(directory, {"/C", "X"}, relative_only);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Bad command or file name\n");
}

// The fake SORT stands in the only PATH entry and would print "fake". Sorted lines instead mean
// that the processor's own directory was searched first.
TEST(Command, OwnDirectoryComesBeforePath) {
    TempDir directory;
    write_file(directory / "FAKE/SORT", "#!/bin/sh\necho fake\n");
    make_runnable(directory / "FAKE/SORT");
    write_file(directory / "IN.TXT", "b\na\n");
    RunResult result = command_in(directory, {"/C", "SORT < IN.TXT"}, directory / "FAKE");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "a\nb\n");
}

// A name matches a host file as spelled or in its upper-case DOS form, never in another
// spelling: the host's own programs in lower case on PATH stay apart from the DOS ones.
TEST(Command, FindsNameExeAndNameComAlongPathByTheirExactNames) {
    // The copies of the probe differ only in the spelling of their names, so a bracketed argument
    // in the output tells that a file was found, and the letter tells which command found it.
    TempDir directory;
    fs::create_directories(directory / "first");
    fs::create_directories(directory / "second");
    fs::copy_file(probe, directory / "second/tool.exe");
    fs::copy_file(probe, directory / "second/OTHER.COM");
    fs::copy_file(probe, directory / "second/Lister");
    // Not executable: passed over for the real one further on.
    write_file(directory / "first/PROBE", "not a program\n");
    // The directory with the unusable PROBE comes first, so the search has to go on past it to
    // reach the real one.
    std::string search_path =
        directory / "first" + ":" + directory / "second" + ":" + PROBE_DIRECTORY;
    struct Case {
        const char* command;
        const char* out;  // nullptr: not found
    };
    // Other finds OTHER.COM through its upper-case form. TOOL and tool do not find the lower-case
    // tool.exe, which has to be typed in full. Lister is found as spelled, but neither LISTER nor
    // lister matches it.
    for (const Case& test :
         {Case{"tool.exe a", "[a]\n"}, Case{"TOOL b", nullptr}, Case{"tool c", nullptr},
          Case{"OTHER d", "[d]\n"}, Case{"Other e", "[e]\n"}, Case{"PROBE f", "[f]\n"},
          Case{"Lister g", "[g]\n"}, Case{"LISTER h", nullptr}, Case{"lister i", nullptr}}) {
        RunResult result = command_in(directory, {"/C", test.command}, search_path);
        if (test.out == nullptr) {
            EXPECT_EQ(result.status, 1) << test.command;
            EXPECT_EQ(result.err, "Bad command or file name\n") << test.command;
            EXPECT_EQ(result.out, "") << test.command;
            continue;
        }
        EXPECT_EQ(result.status, 0) << test.command << ": " << result.err;
        EXPECT_EQ(result.out, test.out) << test.command;
    }
}

// Unlike a bare name looked up along PATH, a name with a directory is matched without regard to
// case: TOOLS\TOOL finds TOOLS/tool.exe. Either slash separates the parts.
TEST(Command, ANameWithADirectoryIsTakenAsThatPath) {
    TempDir directory;
    fs::create_directories(directory / "TOOLS");
    fs::copy_file(probe, directory / "TOOLS/tool.exe");
    for (const char* command : {"TOOLS\\TOOL a", "tools/Tool.exe a"}) {
        // This PATH leads nowhere, so the program can only have been found through the directory
        // in its name.
        RunResult result = command_in(directory, {"/C", command}, "/nonexistent");
        EXPECT_EQ(result.status, 0) << command << ": " << result.err;
        EXPECT_EQ(result.out, "[a]\n") << command;
    }
    // A directory that does not exist gives the same message as a missing program.
    RunResult result = command_in(directory, {"/C", "NOTHERE\\TOOL a"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Bad command or file name\n");
}

}  // namespace
