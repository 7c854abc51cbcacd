// SPDX-License-Identifier: BSD-2-Clause
// KORVEL run as a program where things fail for real: read errors (a kernel file that fails to
// read, and a disk image cut short under its file system), names with control bytes, a work
// directory held by another run, links planted in place of the run's files, the host's reasons
// on standard error and a full standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "checker_testing.h"
#include "fake_machine.h"
#include "korvel_process.h"
#include "process.h"

extern char** environ;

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

// Reading a process's own memory at address 0 fails with EIO: a regular file whose read
// errors for real, without any privilege.
const std::string failing_file = "C:\\proc\\self\\mem";
// The same as a specification: the "." keeps the default extension off.
const std::string failing_specification = failing_file + ".";

TEST(RealReadErrors, AFailingSourceIsLeftOutAndTheStatusIsOne) {
    TempDir temporary;
    write_file(temporary / "A.C", "int Value;\n");
    RunResult result = korvel(temporary.path(), {"A.C", failing_specification});
    EXPECT_BYTES(result.out, std::string("\n** Could not read input file MEM **"
                                         "\nTotal files: 1. Total lines: 1."
                                         "\n-- Discrepancies found: 0. --"));
    EXPECT_EQ(result.err, "KORVEL: " + failing_file + ": Input/output error\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(list_directory(temporary.path()), std::vector<std::string>{"A.C"});
}

TEST(RealReadErrors, TheSortedWorkFileFailingEndsTheRun) {
    TempDir temporary;
    write_file(temporary / "A.C", "int Value, value;\n");
    RunOptions options;
    // The "sort" leaves a sorted work file that fails to read.
    options.environment["COMSPEC"] = fake_comspec(temporary, "ln -s /proc/self/mem KORVEL.WK2");
    RunResult result = korvel(temporary.path(), {"A.C"}, options);
    std::string sorted = dos_path(temporary.path()) + "\\KORVEL.WK2";
    EXPECT_BYTES(result.out, "\nTotal files: 1. Total lines: 1.\n** Could not read input file " +
                                 sorted + " **");
    EXPECT_EQ(result.err, "KORVEL: " + sorted + ": Input/output error\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(list_directory(temporary.path()),
              (std::vector<std::string>{"A.C", "KORVEL.OUT", "KORVEL.WK1", "KORVEL.WK2",
                                        "fake-comspec.sh"}));
    EXPECT_BYTES(read_file(temporary / "KORVEL.OUT"), crlf(survey_header));
}

// An ext2 image of a directory's tree on a loop device, mounted read-only. Needs root, loop
// devices and ext2 tools.
class LoopDisk {
public:
    explicit LoopDisk(const TempDir& temporary, const std::string& label)
        : image_(temporary / (label + ".img")), mount_(temporary / label) {}
    ~LoopDisk() {
        if (mounted_) shell("umount " + mount_);
        if (!loop_.empty()) shell("losetup -d " + loop_);
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    // The image made of the source directory's tree with mkfs.ext2's further options, and
    // mounted; false with a reason when this machine cannot.
    bool make(const std::string& source, const std::string& options, std::string& reason) {
        if (::geteuid() != 0) return (reason = "needs root"), false;
        std::filesystem::create_directories(mount_);
        if (!shell("truncate -s 1M " + image_ + " && mkfs.ext2 -q -b 1024 " + options + " -d " +
                   source + " " + image_)) {
            return (reason = "no mkfs.ext2 with -d"), false;
        }
        std::string loop_file = image_ + ".loop";
        if (!shell("losetup -f --show " + image_ + " > " + loop_file)) {
            return (reason = "no loop device"), false;
        }
        loop_ = read_file(loop_file);
        while (!loop_.empty() && loop_.back() == '\n') loop_.pop_back();
        if (!shell("mount -o ro -t ext2 " + loop_ + " " + mount_)) {
            return (reason = "cannot mount"), false;
        }
        mounted_ = true;
        return true;
    }
    // Cuts the device short under the mounted file system: reading what lies beyond meets EIO,
    // as on a damaged disk.
    bool cut(size_t bytes, std::string& reason) {
        if (!shell("truncate -s " + std::to_string(bytes) + " " + image_ + " && losetup -c " +
                   loop_)) {
            return (reason = "cannot resize the loop device"), false;
        }
        return true;
    }
    const std::string& mount() const { return mount_; }

private:
    static bool shell(const std::string& command) {
        return std::system(("{ " + command + "; } > /dev/null 2>&1").c_str()) == 0;
    }

    std::string image_, mount_, loop_;
    bool mounted_ = false;
};

TEST(RealReadErrors, AMidFileErrorOnADamagedDiskLeavesTheWholeFileOut) {
    TempDir temporary;
    // The first name would make a discrepancy with A.C if any record of BIG.C were kept; the
    // file's 283 KiB lie in contiguous blocks from about 54 KiB on, and the device ends at 200.
    std::string big = "int value;\n";
    for (int line = 0; line < 20000; ++line) big += "int Line" + std::to_string(line) + ";\n";
    write_file(temporary / "disk/BIG.C", big);
    LoopDisk disk(temporary, "mnt");
    std::string reason;
    if (!disk.make(temporary / "disk", "", reason) || !disk.cut(size_t{200} * 1024, reason)) {
        GTEST_SKIP() << reason;
    }
    write_file(temporary / "A.C", "int Value;\n");
    std::string big_path = dos_path(disk.mount()) + "\\BIG.C";
    RunResult result = korvel(temporary.path(), {"A.C", big_path});
    EXPECT_BYTES(result.out, std::string("\n** Could not read input file BIG.C **"
                                         "\nTotal files: 1. Total lines: 1."
                                         "\n-- Discrepancies found: 0. --"));
    EXPECT_EQ(result.err, "KORVEL: " + big_path + ": Input/output error\n");
    EXPECT_EQ(result.status, 1);
}

// Files, directories, links to each, a link to nothing and a FIFO are told apart as where the
// directory entries give their types.
TEST(RealNames, AWalkWhereEntriesHaveNoTypesFindsWhatATypedOneFinds) {
    TempDir temporary;
    std::string source = temporary / "tree";
    write_file(source + "/A.C", "int Value;\n");
    write_file(source + "/SUB/B.C", "int value;\nint VALUE;\n");
    std::filesystem::create_symlink("A.C", source + "/LINK.C");
    std::filesystem::create_directory_symlink("SUB", source + "/DIRLINK");
    std::filesystem::create_symlink("nothing", source + "/GONE.C");
    ASSERT_EQ(::mkfifo((source + "/PIPE.C").c_str(), 0644), 0);
    // Without file types in its directory entries, every entry is listed as of unknown type
    // and must be looked up.
    LoopDisk disk(temporary, "typeless");
    std::string reason;
    if (!disk.make(source, "-O ^filetype", reason)) GTEST_SKIP() << reason;
    std::string work = "/W" + dos_path(temporary.path());
    RunResult typed = korvel(source, {"/S", work, "*.C"});
    std::string typed_survey = read_file(temporary / "KORVEL.OUT");
    RunResult typeless = korvel(disk.mount(), {"/S", work, "*.C"});
    EXPECT_BYTES(typeless.out, typed.out);
    EXPECT_EQ(typeless.err, typed.err);
    EXPECT_EQ(typeless.status, typed.status);
    EXPECT_BYTES(read_file(temporary / "KORVEL.OUT"), typed_survey);
    EXPECT_NE(typed.out.find("Total files: 3."), std::string::npos) << typed.out;
}

TEST(RealNames, ControlBytesInNamesAreShownAsQuestionMarks) {
    TempDir temporary;
    // 1Ah would end the text-mode read of the sorted file, and LF would split a record.
    write_file(temporary / "A\nB.C", "int Value;\n");
    write_file(temporary / "\x1a.C", "int value;\n");
    write_file(temporary / "Z.C", "int VALUE;\n");
    RunResult result = korvel(temporary.path(), {"*.C"});
    std::string survey_path = dos_path(temporary.path()) + "\\KORVEL.OUT";
    EXPECT_BYTES(result.out,
                 "\nTotal files: 3. Total lines: 3.\nOccurrences|Name________"
                 "\n          1|VALUE                          "
                 "\n          1|Value                          "
                 "\n          1|value                          "
                 "\n-- Discrepancies found: 2. --\n-- Full survey is in file " +
                     survey_path + " --");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_BYTES(
        read_file(temporary / "KORVEL.OUT"),
        crlf(survey_header + "\n         Z.C     1      VALUE\n       A?B.C     1      Value"
                             "\n         ?.C     1      value\n"));
}

TEST(WorkDirectoryLock, ASecondRunEndsAtOnceAndTouchesNothing) {
    TempDir temporary;
    write_file(temporary / "A.C", "int Value, value;\n");
    write_file(temporary / "KORVEL.WK1", "the first run's records");
    // This process stands for the first run, which locks the directory itself.
    int held = ::open(temporary.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    RunResult result = korvel(temporary.path(), {"A.C"});
    std::string directory = dos_path(temporary.path()) + "\\";
    EXPECT_BYTES(result.out, "\n** Work directory " + directory + " is in use by another run **");
    EXPECT_EQ(result.err, "KORVEL: " + directory + ": locked by another process\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(list_directory(temporary.path()), (std::vector<std::string>{"A.C", "KORVEL.WK1"}));
    EXPECT_EQ(read_file(temporary / "KORVEL.WK1"), "the first run's records");
    ::close(held);

    RunResult after = korvel(temporary.path(), {"A.C"});
    EXPECT_EQ(after.status, 0) << after.err;
}

TEST(OwnFiles, ALinkInPlaceOfARunsFileIsNeverFollowed) {
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"KORVEL.WK1", "Could not open work file"},
        {"KORVEL.OUT", "Could not open output file"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir temporary;
        write_file(temporary / "A.C", "int Value, value;\n");
        write_file(temporary / "precious", "the user's own file");
        std::filesystem::create_symlink(temporary / "precious", temporary / test.name);
        RunResult result = korvel(temporary.path(), {"A.C"});
        std::string path = dos_path(temporary.path()) + "\\" + test.name;
        EXPECT_BYTES(result.out, "\n** " + test.message + " " + path + " **");
        EXPECT_EQ(result.err, "KORVEL: " + path + ": a symbolic link stands in its place\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(read_file(temporary / "precious"), "the user's own file");
        EXPECT_TRUE(std::filesystem::is_symlink(temporary / test.name));
    }
}

TEST(HostReasons, FollowTheMessagesOnStandardError) {
    TempDir temporary;
    write_file(temporary / "A.C", "int Value;\n");
    std::filesystem::create_directory(temporary / "DIR.C");
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {{"/Wnowhere", "A.C"},
         "\n** Could not open work file nowhere\\KORVEL.WK1 **",
         "KORVEL: nowhere\\KORVEL.WK1: No such file or directory\n",
         1},
        {{"/WQ:", "A.C"},
         "\n** Could not open work file Q:\\KORVEL.WK1 **",
         "KORVEL: Q:\\KORVEL.WK1: no such drive\n",
         1},
    };
    for (const Case& test : cases) {
        RunOptions options;
        options.environment["DOSDRIVE_Q"] = std::nullopt;
        RunResult result = korvel(temporary.path(), test.arguments, options);
        EXPECT_BYTES(result.out, test.out);
        EXPECT_EQ(result.err, test.err);
        EXPECT_EQ(result.status, test.status);
    }
}

TEST(HostReasons, AFullStandardOutputIsToldAndFails) {
    TempDir temporary;
    write_file(temporary / "A.C", "int Value;\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/?"}, std::vector<std::string>{"A.C"}}) {
        RunOptions options;
        options.output_file = "/dev/full";
        RunResult result = korvel(temporary.path(), arguments, options);
        EXPECT_EQ(result.err, "KORVEL: standard output: No space left on device\n");
        EXPECT_EQ(result.status, 1);
    }
}

TEST(OwnFiles, ALinkInPlaceOfTheSortedWorkFileFailsTheSort) {
    TempDir temporary;
    write_file(temporary / "A.C", "int Value, value;\n");
    write_file(temporary / "precious", "the user's own file");
    std::filesystem::create_symlink(temporary / "precious", temporary / "KORVEL.WK2");
    RunResult result = korvel(temporary.path(), {"A.C"});
    std::string sorted = dos_path(temporary.path()) + "\\KORVEL.WK2";
    EXPECT_BYTES(result.out, "\nTotal files: 1. Total lines: 1.\n** Could not open work file " +
                                 sorted + " **");
    EXPECT_EQ(result.err, "KORVEL: " + sorted + ": a symbolic link stands in its place\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(read_file(temporary / "precious"), "the user's own file");
}

// A work directory whose name holds "|", blanks and quotes reaches SORT and back whole.
TEST(SortCommand, AWorkDirectoryOfAnyNameSurvivesTheCommand) {
    for (const std::string& name : {std::string("a|b c"), std::string("q\"uo te\\")}) {
        TempDir temporary;
        std::string folder = name.back() == '\\' ? name.substr(0, name.size() - 1) : name;
        std::filesystem::create_directory(temporary / folder);
        write_file(temporary / "A.C", "int Value, value;\n");
        RunResult result = korvel(temporary.path(), {"/W" + name, "A.C"});
        std::string shown = name.back() == '\\' ? name : name + "\\";
        EXPECT_BYTES(result.out,
                     "\nTotal files: 1. Total lines: 1.\nOccurrences|Name________"
                     "\n          1|Value                          "
                     "\n          1|value                          "
                     "\n-- Discrepancies found: 1. --\n-- Full survey is in file " +
                         shown + "KORVEL.OUT --");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(list_directory(temporary / folder), std::vector<std::string>{"KORVEL.OUT"});
    }
}

// A file that marks, when run, that it was.
void plant_program(const std::string& path) {
    // Shell words only: the tests run it with a PATH that holds no tools.
    write_file(path, "#!/bin/sh\n: > \"${0%/*}/ran-" +
                         std::filesystem::path(path).filename().string() + "\"\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(Comspec, ABareNameIsNeverTakenFromTheCurrentDirectory) {
    TempDir temporary;
    write_file(temporary / "A.C", "int Value, value;\n");
    plant_program(temporary / "COMMAND");
    plant_program(temporary / "command.com");
    TempDir on_path;
    RunOptions options;
    options.environment["PATH"] = ".:" + on_path.path();
    // The bundled processor beside KORVEL answers to its bare name.
    options.environment["COMSPEC"] = "COMMAND";
    RunResult bundled = korvel(temporary.path(), {"/N", "A.C"}, options);
    EXPECT_BYTES(bundled.out, std::string("\nTotal files: 1. Total lines: 1."
                                          "\n-- Discrepancies found: 1. --\n-- Full survey is in "
                                          "file ") +
                                  dos_path(temporary.path()) + "\\KORVEL.OUT --");
    EXPECT_EQ(bundled.status, 0) << bundled.err;

    options.environment["COMSPEC"] = "command.com";
    RunResult missing = korvel(temporary.path(), {"/N", "A.C"}, options);
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.err,
              "KORVEL: COMSPEC command.com: not found beside the program or in the absolute "
              "entries of PATH\n");
    EXPECT_FALSE(testing_support::file_exists(temporary / "ran-COMMAND"));
    EXPECT_FALSE(testing_support::file_exists(temporary / "ran-command.com"));

    // On an absolute entry of PATH it is found, and a name with a directory is taken as given.
    plant_program(on_path / "command.com");
    RunResult found = korvel(temporary.path(), {"/N", "A.C"}, options);
    EXPECT_TRUE(testing_support::file_exists(on_path / "ran-command.com")) << found.err;
    options.environment["COMSPEC"] = "./command.com";
    korvel(temporary.path(), {"/N", "A.C"}, options);
    EXPECT_TRUE(testing_support::file_exists(temporary / "ran-command.com"));
}

bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    // A zombie no parent has reaped yet has ended all the same.
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool wait_until(const std::function<bool()>& condition) {
    for (int tries = 0; tries < 500; ++tries) {
        if (condition()) return true;
        ::usleep(10000);
    }
    return false;
}

// KORVEL started in directory with COMSPEC set, not waited for; its output goes nowhere.
pid_t start_korvel(const TempDir& directory, std::vector<std::string> arguments,
                   const std::string& processor) {
    std::string korvel_path = testing_support::executable("KORVEL");
    std::vector<char*> argv{korvel_path.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string comspec = "COMSPEC=" + processor;
    std::vector<char*> environment{comspec.data()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "COMSPEC=", 8) != 0) environment.push_back(*variable);
    }
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.path().c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int error =
        posix_spawn(&pid, korvel_path.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Two real runs in one work directory, the first held in its sort: the second refuses and
// touches nothing, the first then ends with its own full result.
TEST(WorkDirectoryLock, TwoRunsInOneDirectoryNeverMix) {
    TempDir temporary;
    write_file(temporary / "A.C", "int Value, value;\n");
    std::string processor = temporary / "slow-comspec.sh";
    write_file(processor, "#!/bin/sh\n: > waiting\nwhile [ ! -e go ]; do sleep 0.01; done\nexec " +
                              testing_support::executable("COMMAND") + " \"$@\"\n");
    std::filesystem::permissions(processor, std::filesystem::perms::owner_all);
    pid_t first = start_korvel(temporary, {"A.C"}, processor);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(wait_until([&] { return testing_support::file_exists(temporary / "waiting"); }));
    std::string records = read_file(temporary / "KORVEL.WK1");

    RunResult second = korvel(temporary.path(), {"A.C"});
    EXPECT_BYTES(second.out, "\n** Work directory " + dos_path(temporary.path()) +
                                 "\\ is in use by another run **");
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(read_file(temporary / "KORVEL.WK1"), records);
    EXPECT_EQ(read_file(temporary / "KORVEL.OUT"), "");

    write_file(temporary / "go", "");
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_BYTES(
        read_file(temporary / "KORVEL.OUT"),
        crlf(survey_header + "\n         A.C     1      Value\n         A.C     1      value\n"));
}

// The first work file deleted under a running run takes no lock away: the directory itself is
// locked, and a second run is still refused.
TEST(WorkDirectoryLock, DeletingTheWorkFileLetsNoSecondRunIn) {
    TempDir temporary;
    write_file(temporary / "A.C", "int Value, value;\n");
    std::string processor = temporary / "slow-comspec.sh";
    write_file(processor, "#!/bin/sh\n: > waiting\nwhile [ ! -e go ]; do sleep 0.01; done\nexec " +
                              testing_support::executable("COMMAND") + " \"$@\"\n");
    std::filesystem::permissions(processor, std::filesystem::perms::owner_all);
    pid_t first = start_korvel(temporary, {"A.C"}, processor);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(wait_until([&] { return testing_support::file_exists(temporary / "waiting"); }));
    ASSERT_TRUE(std::filesystem::remove(temporary / "KORVEL.WK1"));

    RunResult second = korvel(temporary.path(), {"A.C"});
    EXPECT_BYTES(second.out, "\n** Work directory " + dos_path(temporary.path()) +
                                 "\\ is in use by another run **");
    EXPECT_EQ(second.status, 1);
    EXPECT_FALSE(testing_support::file_exists(temporary / "KORVEL.WK1"));

    write_file(temporary / "go", "");
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
}

// KORVEL ended by a signal while its sort runs, those it can catch and those it cannot: the
// command processor and the sort end too, and a run started at once in the same directory
// either finds it still in use or gives its own full result, never the dead run's work.
// The bundled COMMAND is copied beside a SORT that only waits, and finds that SORT first.
TEST(Signals, EndingKorvelEndsItsSort) {
    const std::string in_use =
        "\n** Work directory " + dos_path(std::filesystem::temp_directory_path()) + "\\";
    for (int signal_number :
         {SIGTERM, SIGINT, SIGHUP, SIGKILL, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(signal_number);
        TempDir temporary;
        write_file(temporary / "A.C", "int Value, value;\n");
        std::string processor = temporary / "COMMAND";
        std::filesystem::copy_file(testing_support::executable("COMMAND"), processor);
        write_file(temporary / "SORT",
                   "#!/bin/sh\necho $PPID > command.pid\necho $$ > sort.pid\nexec sleep 60\n");
        std::filesystem::permissions(temporary / "SORT", std::filesystem::perms::owner_all);

        pid_t korvel_pid = start_korvel(temporary, {"A.C"}, processor);
        ASSERT_GT(korvel_pid, 0);
        ASSERT_TRUE(wait_until([&] {
            std::string text = read_file(temporary / "sort.pid");
            return !text.empty() && text.back() == '\n';
        })) << "the sort never started";
        pid_t command_pid = std::stoi(read_file(temporary / "command.pid"));
        pid_t sort_pid = std::stoi(read_file(temporary / "sort.pid"));

        ASSERT_EQ(::kill(korvel_pid, signal_number), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(korvel_pid, &status, 0), korvel_pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        RunResult at_once = korvel(temporary.path(), {"A.C"});
        std::string survey_path = dos_path(temporary.path()) + "\\KORVEL.OUT";
        std::string full_result =
            "\nTotal files: 1. Total lines: 1."
            "\nOccurrences|Name________"
            "\n          1|Value                          "
            "\n          1|value                          "
            "\n-- Discrepancies found: 1. --\n-- Full survey is in file " +
            survey_path + " --";
        if (at_once.status == 1) {
            EXPECT_EQ(at_once.out.substr(0, in_use.size()), in_use) << at_once.out;
        } else {
            EXPECT_EQ(at_once.status, 0);
            EXPECT_BYTES(at_once.out, full_result);
        }
        EXPECT_TRUE(wait_until([&] { return process_gone(command_pid); })) << "COMMAND lives on";
        EXPECT_TRUE(wait_until([&] { return process_gone(sort_pid); })) << "SORT lives on";
        if (!process_gone(sort_pid)) ::kill(sort_pid, SIGKILL);
        if (!process_gone(command_pid)) ::kill(command_pid, SIGKILL);
        RunResult after = korvel(temporary.path(), {"A.C"});
        EXPECT_EQ(after.status, 0) << after.err;
        EXPECT_BYTES(after.out, full_result);
    }
}

}  // namespace
