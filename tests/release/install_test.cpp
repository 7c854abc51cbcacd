// SPDX-License-Identifier: BSD-2-Clause
// A staged install (DESTDIR) of the build, as a system gets it: what goes where, KORVEL run
// from elsewhere finding its command processor among the package's helpers, and an uninstall
// that leaves nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "process.h"
#include "release_testing.h"

namespace {

namespace fs = std::filesystem;
using testing_support::dos_path;
using testing_support::file_exists;
using testing_support::list_directory;
using testing_support::read_file;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

using Names = std::vector<std::string>;

// No leading slash: this way it matches the paths as release_testing::tree gives them, relative to
// the stage, and install_into puts the "/" in front for cmake's --prefix.
const std::string prefix = "usr";
// The macro has to be a string literal, since it is joined to "/" before the program is compiled.
// prefix must stay defined above these four: globals of one source file are built from top to
// bottom.
const std::string programs = prefix + "/" PROGRAMS_DIRECTORY;
const std::string helpers = prefix + "/" HELPERS_DIRECTORY;
const std::string manuals = prefix + "/" MANUAL_DIRECTORY;
const std::string docs = prefix + "/" DOC_DIRECTORY;
// The tests install one component, the one every install rule is in, so that the user's own
// install_manifest.txt is left alone.
const std::string manifest = BUILD_DIRECTORY "/install_manifest_Unspecified.txt";

// DESTDIR goes in front of the prefix, so the files land under the stage's path followed by /usr,
// and the real /usr is not touched. The ASSERT below leaves only this function, which is why
// callers wrap the call in ASSERT_NO_FATAL_FAILURE; without that a test would go on with an empty
// stage.
void install_into(const TempDir& stage) {
    RunOptions options;
    options.environment["DESTDIR"] = stage.path();
    RunResult result =
        run(CMAKE_PROGRAM,
            {"--install", BUILD_DIRECTORY, "--prefix", "/" + prefix, "--component", "Unspecified"},
            options);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
}

// Gives the result back instead of asserting, so that the test judges status and output. It must
// follow an install_into of the same stage: the manifest lies in the build directory rather than
// in the stage, and DESTDIR has to be the same for both.
RunResult uninstall_from(const TempDir& stage) {
    RunOptions options;
    options.environment["DESTDIR"] = stage.path();
    return run(CMAKE_PROGRAM,
               {"-DMANIFEST=" + manifest, "-P", BUILD_DIRECTORY "/uninstall_script.cmake"},
               options);
}

// Everything but the directories.
std::vector<std::string> files_of(const std::vector<std::string>& tree) {
    std::vector<std::string> files;
    for (const std::string& entry : tree) {
        // An entry begins with its mode as ls writes it, so "d" marks a directory. Symbolic links
        // begin with "l" and are kept.
        if (entry[0] != 'd') files.push_back(entry);
    }
    return files;
}

TEST(StagedInstall, PutsEachFileInItsPlace) {
    TempDir stage;
    ASSERT_NO_FATAL_FAILURE(install_into(stage));
    // The whole list is compared, modes and link targets included, so a file too many fails the
    // test as surely as one missing.
    Names expected = {
        "-rwxr-xr-x " + programs + "/KORVEL",
        "-rwxr-xr-x " + programs + "/PARMEL",
        "-rwxr-xr-x " + programs + "/TOLVERIN",
        "lrwxrwxrwx " + programs + "/korvel -> KORVEL",
        "lrwxrwxrwx " + programs + "/parmel -> PARMEL",
        "lrwxrwxrwx " + programs + "/tolverin -> TOLVERIN",
        "-rwxr-xr-x " + helpers + "/COMMAND",
        "-rwxr-xr-x " + helpers + "/SORT",
        "-rw-r--r-- " + docs + "/changelog.gz",
        "-rw-r--r-- " + docs + "/copyright",
    };
    for (const std::string& page : release_testing::manual_pages()) {
        expected.push_back(release_testing::joined({"-rw-r--r-- ", manuals, "/", page, ".1.gz"}));
    }
    // The link targets are bare file names in the same directory, so the links still hold once the
    // tree is moved out of the stage.
    for (const auto& [link, page] : release_testing::lower_case_links) {
        expected.push_back(release_testing::joined(
            {"lrwxrwxrwx ", manuals, "/", link, ".1.gz -> ", page, ".1.gz"}));
    }
    // Sorts by path: the mode is 10 characters and the blank after it one more, so substr(11)
    // starts at "usr/". Sorting whole entries would put every "-" entry before every "l" one. An
    // entry shorter than 11 characters would make substr throw.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return a.substr(11) < b.substr(11);
    });
    EXPECT_EQ(files_of(release_testing::tree(stage.path())), expected);
}

// man looks names up without regard to case: the helpers' pages must not answer for the
// shell's command or the system's sort, while each program's page answers for its name.
TEST(StagedInstall, ManualPagesShadowNoSystemPage) {
    std::optional<std::string> man = release_testing::find_tool("man");
    if (!man) GTEST_SKIP() << "man is not installed";
    TempDir stage;
    ASSERT_NO_FATAL_FAILURE(install_into(stage));
    // The -M option takes the root of a manual tree, above its section directories, and not the
    // directory that holds the pages.
    const std::string pages = stage / (prefix + "/share/man");
    RunOptions options;
    // The caller's own settings must not decide which page is found; man takes MANOPT as options
    // placed before those of its command line.
    options.environment["MANPATH"] = std::nullopt;
    options.environment["MANOPT"] = std::nullopt;
    for (const char* name : {"command", "sort", "COMMAND", "SORT"}) {
        RunResult found = run(*man, {"-M", pages, "-w", name}, options);
        // Two checks: man must find no page for the name, and in no case may it print a path
        // inside the stage.
        EXPECT_NE(found.status, 0) << name << ": " << found.out;
        EXPECT_EQ(found.out.find(stage.path()), std::string::npos) << name;
    }
    // KORVEL.1.gz or its link korvel.1.gz, whichever man takes first: both are the one page.
    for (const char* name : {"korvel", "KORVEL", "dosutils-command", "dosutils-sort"}) {
        RunResult found = run(*man, {"-M", pages, "-w", name}, options);
        EXPECT_EQ(found.status, 0) << name << found.err;
        // With -w man prints the path of the page and a newline, hence the "\n" in the expected
        // text. Folding case lets "korvel" be answered by KORVEL.1.gz.
        std::string expected = stage / (manuals + "/" + name + ".1.gz\n");
        EXPECT_TRUE(dos::equal_folded(found.out, expected)) << found.out << " for " << name;
    }
}

TEST(StagedInstall, KorvelFromAnotherDirectoryFindsItsCommandProcessorAmongTheHelpers) {
    TempDir stage, work;
    ASSERT_NO_FATAL_FAILURE(install_into(stage));
    for (const char* example : {"main.c", "util.c"}) {
        write_file(work / example, read_file(SOURCE_DIRECTORY "/examples/" + std::string(example)));
    }
    // A command processor in the directory being checked is never the one that runs.
    write_file(work / "COMMAND", "#!/bin/sh\ntouch PLANTED\n");
    // The planted file has to be executable, or it would fail to run for that reason alone and the
    // test would prove nothing. Were it run, it would leave a file PLANTED, which the directory
    // listing at the end would show.
    fs::permissions(work / "COMMAND", fs::perms::owner_all);

    RunOptions options;
    options.directory = work.path();
    // Neither COMSPEC nor PATH may lead to the stage, so the command processor has to be found
    // from where the program itself is installed.
    options.environment["COMSPEC"] = std::nullopt;
    options.environment["PATH"] = "/usr/bin:/bin";
    // Started through the lower-case link, so the search for the helpers has to work from a
    // symbolic link too.
    RunResult result = run(stage / (programs + "/korvel"), {"main", "util"}, options);

    EXPECT_EQ(result.status, 0) << result.err;
    // The figures hang together: 15 and 10 lines make 25, and the four spellings form two names
    // that differ only in case, hence two discrepancies. Changing the example sources changes
    // these numbers.
    EXPECT_BYTES(result.out,
                 "\n File MAIN.C -- 15 lines.\n File UTIL.C -- 10 lines."
                 "\nTotal files: 2. Total lines: 25.\nOccurrences|Name________"
                 "\n          2|CountFile                      "
                 "\n          1|countFile                      "
                 "\n          3|FileCount                      "
                 "\n          1|Filecount                      "
                 "\n-- Discrepancies found: 2. --\n-- Full survey is in file " +
                     dos_path(work.path()) + "\\KORVEL.OUT --");
    // One row for each occurrence counted above: 2, 1, 3 and 1 make the seven rows, grouped by
    // spelling and, within one, by file and line. Unlike the screen output, the file ends its
    // lines with "\r\n".
    EXPECT_BYTES(read_file(work / "KORVEL.OUT"),
                 "      <<< KORVEL Survey >>>\r\n                   #Occ.\r\n"
                 "---<File>---  Line if>1 -<Name>-\r\n"
                 "      MAIN.C     5      CountFile\r\n      UTIL.C     6      CountFile\r\n"
                 "      MAIN.C    12      countFile\r\n      MAIN.C     4      FileCount\r\n"
                 "      UTIL.C     4      FileCount\r\n      UTIL.C     9      FileCount\r\n"
                 "      MAIN.C    13      Filecount\r\n");
    // The exact listing shows that KORVEL.OUT is the only file added: no PLANTED, and no working
    // file left over.
    EXPECT_EQ(list_directory(work.path()), (Names{"COMMAND", "KORVEL.OUT", "main.c", "util.c"}));
}

TEST(StagedInstall, WithoutTheHelpersCommandProcessorTheSortCannotRun) {
    TempDir stage, work;
    ASSERT_NO_FATAL_FAILURE(install_into(stage));
    // Only the command processor goes; the SORT helper stays, so the failure comes from having
    // nothing to run it with.
    fs::remove(stage / (helpers + "/COMMAND"));
    write_file(work / "main.c", "int Name;\r\n");
    RunOptions options;
    options.directory = work.path();
    options.environment["COMSPEC"] = std::nullopt;
    RunResult result = run(stage / (programs + "/KORVEL"), {"main"}, options);
    // An exit status keeps eight bits, so -1 is seen here as 255.
    EXPECT_EQ(result.status, 255);
    EXPECT_NE(result.out.find("\n*** Error -1 executing: "), std::string::npos) << result.out;
}

TEST(StagedInstall, UninstallLeavesNothingBehind) {
    TempDir stage;
    ASSERT_NO_FATAL_FAILURE(install_into(stage));
    // Makes sure there was something to remove; otherwise an install that did nothing would pass
    // the checks below.
    ASSERT_TRUE(file_exists(stage / (programs + "/KORVEL")));
    RunResult result = uninstall_from(stage);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // files_of drops directories, so empty ones shared with other packages may stay behind. The
    // helpers directory is checked by itself because it has to go as well.
    EXPECT_EQ(files_of(release_testing::tree(stage.path())), Names{});
    EXPECT_FALSE(fs::exists(stage / helpers));
}

}  // namespace
