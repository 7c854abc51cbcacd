// SPDX-License-Identifier: BSD-2-Clause
// KORVEL walking trees that others made, run as a program in a fresh temporary directory: host
// names holding "\" and ":", a directory inside itself, paths past the host's path limit, a
// directory that can be listed but not searched, files planted in place of the program's own,
// and the command processor found without /proc or named in DOS form.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checker_testing.h"
#include "fake_machine.h"
#include "korvel_process.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using checker_testing::fake_comspec;
using checker_testing::korvel;
using testing_support::dos_path;
using testing_support::executable;
using testing_support::file_exists;
using testing_support::list_directory;
using testing_support::read_file;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

constexpr const char* nobody = "65534";

// The sanitizers' runtime reads /proc itself: without it their programs cannot run at all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

std::string file_line(const std::string& path, int lines) {
    return "\n File " + path + " -- " + std::to_string(lines) + " lines.";
}

std::string totals(int files, int lines) {
    return "\nTotal files: " + std::to_string(files) + ". Total lines: " + std::to_string(lines) +
           ".";
}

std::string ending(const TempDir& temporary, int discrepancies) {
    std::string text = "\n-- Discrepancies found: " + std::to_string(discrepancies) + ". --";
    if (discrepancies > 0) {
        text += "\n-- Full survey is in file " + dos_path(temporary.path()) + "\\KORVEL.OUT --";
    }
    return text;
}

// Runs a shell text as root in a mount namespace of its own, so that its mounts go with it; the
// program is $0. False when the host gives no such namespace.
bool run_unshared(const TempDir& temporary, const std::string& script, const std::string& program,
                  RunResult& result, RunOptions options = {}) {
    if (geteuid() != 0 || run("/usr/bin/unshare", {"-m", "true"}).status != 0) return false;
    options.directory = temporary.path();
    if (options.environment.count("COMSPEC") == 0) options.environment["COMSPEC"] = std::nullopt;
    result = run("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script, program}, options);
    return true;
}

// A KORVEL run as another user, in a directory that user may write. The programs run from a
// copy that user may reach: the build may lie below a directory of the caller's alone (a clean
// clone in mktemp -d), where that user could not find the sort's helpers.
RunResult korvel_as_nobody(const TempDir& temporary, const std::vector<std::string>& arguments) {
    static const TempDir programs;
    ::chmod(programs.path().c_str(), 0755);
    for (const char* program : {"KORVEL", "COMMAND", "SORT"}) {
        fs::copy_file(executable(program), programs / program,
                      fs::copy_options::overwrite_existing);
    }
    std::vector<std::string> command = {"--reuid", nobody,           "--regid",
                                        nobody,    "--clear-groups", programs / "KORVEL"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.directory = temporary.path();
    options.environment["COMSPEC"] = std::nullopt;
    return run("/usr/bin/setpriv", command, options);
}

// Names the host allows and DOS reads as separators and drives: each stays one name, shown with
// "?", and nothing outside the tree is reached (c: is not the drive, \ not the root, x\..\..
// not two levels up).
TEST(WalkEndToEnd, HostNamesAreNeverReadAsDosPaths) {
    TempDir temporary;
    write_file(temporary / "a\\b/f.c", "int Foo;\n");
    write_file(temporary / "a\\b.c", "int Foo;\n");
    write_file(temporary / "c:/h.c", "int Foo;\n");
    write_file(temporary / "q:/k.c", "int Foo;\n");
    write_file(temporary / "\\/m.c", "int Foo;\n");
    write_file(temporary / "x/g.c", "int foo;\n");
    write_file(temporary / "x\\..\\../z.c", "int Foo;\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    const Case cases[] = {
        {{"/S", "/N", "/F", "*.c"},
         file_line("A?B.C", 1) + file_line("?\\M.C", 1) + file_line("A?B\\F.C", 1) +
             file_line("C?\\H.C", 1) + file_line("Q?\\K.C", 1) + file_line("X\\G.C", 1) +
             file_line("X?..?..\\Z.C", 1) + totals(7, 7) + ending(temporary, 1)},
        {{"/N", "/F", "*.c"}, file_line("A?B.C", 1) + totals(1, 1) + ending(temporary, 0)},
        {{"/N", "/F", "/S", "x\\*.c"},
         file_line("X\\G.C", 1) + totals(1, 1) + ending(temporary, 0)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.back());
        RunResult result = korvel(temporary.path(), test.arguments);
        EXPECT_BYTES(result.out, test.out);
        EXPECT_EQ(result.status, 0) << result.err;
    }
}

// A bind mount of a directory inside itself: the directory met again below itself is passed
// over with a message, and its files are counted once.
TEST(WalkEndToEnd, ADirectoryMetAgainBelowItselfIsPassedOverAndSaid) {
    TempDir temporary;
    write_file(temporary / "a/f.c", "int Foo;\n");
    fs::create_directories(temporary / "a/b/loop");
    RunResult result;
    if (!run_unshared(temporary, "mount --bind a a/b/loop && exec \"$0\" /S /N /F '*.c'",
                      executable("KORVEL"), result)) {
        GTEST_SKIP() << "needs root and a mount namespace";
    }
    EXPECT_BYTES(result.out, file_line("A\\F.C", 1) +
                                 "\n** Could not read directory A\\B\\LOOP **" + totals(1, 1) +
                                 ending(temporary, 0));
    EXPECT_EQ(result.err, "KORVEL: a\\b\\loop: the same directory as one above it\n");
    EXPECT_EQ(result.status, 1);
}

// Paths far longer than the host's limit of 4096 bytes are walked like any other.
TEST(WalkEndToEnd, PathsPastTheHostLimitAreWalked) {
    TempDir temporary;
    std::string before = fs::current_path();
    ASSERT_EQ(::chdir(temporary.path().c_str()), 0);
    for (int level = 1; level <= 2100; ++level) {
        ASSERT_EQ(::mkdir("d", 0755), 0) << level;
        ASSERT_EQ(::chdir("d"), 0) << level;
        if (level == 1000) write_file("./a.c", "int Value;\n");
    }
    write_file("./a.c", "int value;\n");
    ASSERT_EQ(::chdir(before.c_str()), 0);
    RunResult result = korvel(temporary.path(), {"/S", "/N", "*.c"});
    EXPECT_BYTES(result.out, totals(2, 2) + ending(temporary, 1));
    EXPECT_EQ(result.status, 0) << result.err;
    // Deeper than a path can name: removed by a walk that goes by descriptors too.
    EXPECT_EQ(run("/bin/rm", {"-rf", temporary / "d"}).status, 0);
}

// A directory with read but no search permission lists names and opens none: said, and the
// status tells it, with /S and without.
TEST(WalkEndToEnd, ADirectoryThatCannotBeSearchedIsSaid) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    TempDir temporary;
    ::chmod(temporary.path().c_str(), 0777);
    write_file(temporary / "t.c", "int Foo;\n");
    write_file(temporary / "locked/s.c", "int foo;\n");
    write_file(temporary / "open/f.c", "int foo;\n");
    ::chmod((temporary / "locked").c_str(), 0444);
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    const Case cases[] = {
        {{"/S", "/N", "/F", "*.c"},
         file_line("T.C", 1) + "\n** Could not read directory LOCKED **" +
             file_line("OPEN\\F.C", 1) + totals(2, 2) + ending(temporary, 1)},
        {{"/N", "/F", "locked\\*.c"}, "\n** Could not read directory LOCKED **" + totals(0, 0)},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.back());
        RunResult result = korvel_as_nobody(temporary, test.arguments);
        EXPECT_BYTES(result.out, test.out);
        EXPECT_EQ(result.status, 1) << result.err;
    }
    ::chmod((temporary / "locked").c_str(), 0755);
}

// In a shared directory another user's FIFO or file at the name of a run's file is not the
// run's: it cannot be created, the run ends at once, and the planted file is left alone.
TEST(WalkEndToEnd, FilesPlantedByAnotherUserAreNeverUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files as another user";
    struct Case {
        std::string planted;
        std::vector<std::string> plant;  // run as the other user
        std::string message;
    };
    const Case cases[] = {
        {"KORVEL.WK1", {"/usr/bin/mkfifo", "KORVEL.WK1"}, "Could not open work file"},
        {"KORVEL.OUT",
         {"/bin/sh", "-c", "echo theirs > KORVEL.OUT && chmod 666 KORVEL.OUT"},
         "Could not open output file"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.planted);
        TempDir temporary;
        ::chmod(temporary.path().c_str(), 01777);
        write_file(temporary / "A.C", "int Value, value;\n");
        std::vector<std::string> plant = {"--reuid", nobody, "--regid", nobody, "--clear-groups"};
        plant.insert(plant.end(), test.plant.begin(), test.plant.end());
        RunOptions in_directory;
        in_directory.directory = temporary.path();
        ASSERT_EQ(run("/usr/bin/setpriv", plant, in_directory).status, 0);
        RunOptions options;
        options.timeout_seconds = 10;
        RunResult result = korvel(temporary.path(), {"A.C"}, options);
        std::string path = dos_path(temporary.path()) + "\\" + test.planted;
        EXPECT_BYTES(result.out, "\n** " + test.message + " " + path + " **");
        EXPECT_EQ(result.status, 1) << result.err;
        struct stat info;
        ASSERT_EQ(::lstat((temporary / test.planted).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
    }
}

// COMSPEC in DOS form goes through the drive mapping: a file of that literal name in the current
// directory never runs, the translated one does, and one that does not translate fails the sort.
TEST(WalkEndToEnd, ADosFormComspecIsTranslated) {
    TempDir temporary;
    write_file(temporary / "A.C", "int Value, value;\n");
    write_file(temporary / "C:\\COMMAND.COM", "#!/bin/sh\n: > planted\n");
    write_file(temporary / "C:COMMAND", "#!/bin/sh\n: > planted\n");
    for (const char* name : {"C:\\COMMAND.COM", "C:COMMAND"}) {
        fs::permissions(temporary / name, fs::perms::owner_all);
    }
    fs::create_directories(temporary / "drive");
    for (const char* name : {"COMMAND.COM", "COMMAND", "SORT"}) {
        fs::copy_file(executable(name == std::string("SORT") ? "SORT" : "COMMAND"),
                      temporary / ("drive/" + std::string(name)));
    }
    struct Case {
        std::string comspec;
        bool runs;
    };
    const Case cases[] = {
        {"C:\\COMMAND.COM", true}, {"C:COMMAND", true}, {"Q:\\COMMAND.COM", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.comspec);
        RunOptions options;
        options.environment["COMSPEC"] = test.comspec;
        options.environment["DOSDRIVE_C"] = temporary / "drive";
        RunResult result = korvel(temporary.path(), {"/N", "A.C"}, options);
        // No drive holds the current directory: the work files are named without one.
        if (test.runs) {
            EXPECT_BYTES(result.out, totals(1, 1) +
                                         "\n-- Discrepancies found: 1. --\n-- Full survey is in "
                                         "file KORVEL.OUT --");
            EXPECT_EQ(result.status, 0) << result.err;
        } else {
            EXPECT_BYTES(result.out, totals(1, 1) +
                                         "\n*** Error -1 executing: SORT < KORVEL.WK1 "
                                         "> KORVEL.WK2");
            EXPECT_EQ(result.status, 255);
        }
        EXPECT_FALSE(file_exists(temporary / "planted"));
    }
}

// Without /proc the program's directory comes from how it was started, never from the current
// directory: a COMMAND planted there never runs.
TEST(WalkEndToEnd, WithoutProcTheCurrentDirectoryIsNeverSearched) {
    if (sanitized) GTEST_SKIP() << "the sanitizers need /proc";
    TempDir temporary;
    write_file(temporary / "A.C", "int Value, value;\n");
    write_file(temporary / "COMMAND", "#!/bin/sh\n: > planted\n");
    fs::permissions(temporary / "COMMAND", fs::perms::owner_all);
    RunResult by_path;
    if (!run_unshared(temporary, "mount -t tmpfs none /proc && exec \"$0\" /N A.C",
                      executable("KORVEL"), by_path)) {
        GTEST_SKIP() << "needs root and a mount namespace";
    }
    std::string survey = dos_path(temporary.path()) + "\\KORVEL.OUT";
    EXPECT_BYTES(by_path.out, totals(1, 1) +
                                  "\n-- Discrepancies found: 1. --"
                                  "\n-- Full survey is in file " +
                                  survey + " --");
    EXPECT_EQ(by_path.status, 0) << by_path.err;
    EXPECT_FALSE(file_exists(temporary / "planted"));

    // Found on PATH, its own directory is unknown: only the install's helpers would do.
    fs::remove(temporary / "KORVEL.OUT");
    RunOptions options;
    options.environment["PATH"] = fs::path(executable("KORVEL")).parent_path().string() + ":" +
                                  std::string(std::getenv("PATH"));
    RunResult by_name;
    ASSERT_TRUE(run_unshared(temporary, "mount -t tmpfs none /proc && exec KORVEL /N A.C", "sh",
                             by_name, options));
    std::string directory = dos_path(temporary.path()) + "\\";
    EXPECT_BYTES(by_name.out, totals(1, 1) + "\n*** Error -1 executing: SORT < " + directory +
                                  "KORVEL.WK1 > " + directory + "KORVEL.WK2");
    EXPECT_FALSE(file_exists(temporary / "planted"));
}

}  // namespace
