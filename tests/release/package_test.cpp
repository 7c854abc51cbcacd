// SPDX-License-Identifier: BSD-2-Clause
// The Debian package that `cpack -G DEB` makes of the build: its files with their modes and
// owners, its control fields, stripped programs that run, and the manual pages compressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "process.h"
#include "release_testing.h"

namespace {

using testing_support::list_directory;
using testing_support::read_file;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;

using Names = std::vector<std::string>;

// The leading "./" is how dpkg-deb lists paths in a package. Tests that unpack it drop those two
// characters with substr(2) before joining the path to a directory.
const std::string programs = "./usr/" PROGRAMS_DIRECTORY;
const std::string helpers = "./usr/" HELPERS_DIRECTORY;
const std::string manuals = "./usr/" MANUAL_DIRECTORY;
const std::string docs = "./usr/" DOC_DIRECTORY;

// One package for all the cases: making it is the slow part.
class Package : public testing::Test {
protected:
    // Runs once, before the first case, and asserts nothing itself: the outcome is kept in made_,
    // report_ and deb_, and SetUp turns it into a failure with cpack's output for every case.
    static void SetUpTestSuite() {
        dpkg_deb_ = release_testing::find_tool("dpkg-deb");
        output_ = new TempDir;
        const std::string config = BUILD_DIRECTORY "/CPackConfig.cmake";
        // The -B option sends the package to a directory of its own, so a .deb left in the build
        // directory by an earlier run cannot be taken for this one.
        RunResult made =
            run(CPACK_PROGRAM, {"-G", "DEB", "--config", config, "-B", output_->path()});
        made_ = made.status == 0;
        report_ = made.out + made.err;
        for (const std::string& name : list_directory(output_->path())) {
            // A name that is only ".deb" does not count. If none is found deb_ stays empty, which
            // SetUp reports.
            if (name.size() > 4 && name.ends_with(".deb")) deb_ = *output_ / name;
        }
    }
    static void TearDownTestSuite() {
        delete output_;
        output_ = nullptr;
    }
    // The order matters: a package that could not be made is a failure even on a machine without
    // dpkg-deb, and only then may the missing tool skip the case. After a failure or a skip here
    // the body of the test does not run.
    void SetUp() override {
        ASSERT_TRUE(made_) << report_;
        ASSERT_FALSE(deb_.empty()) << report_;
        if (!dpkg_deb_) GTEST_SKIP() << "dpkg-deb is not installed";
    }
    // Reads dpkg_deb_ without a check, so it may be called only from a test body, after SetUp has
    // seen that the tool is there.
    static RunResult dpkg_deb(const std::vector<std::string>& arguments) {
        return run(*dpkg_deb_, arguments);
    }

    // Static, because googletest makes a new fixture object for each case while the package has to
    // outlast them all. The directory is held by pointer so that it exists only between
    // SetUpTestSuite and TearDownTestSuite.
    static inline TempDir* output_ = nullptr;
    static inline bool made_ = false;
    static inline std::string report_;
    static inline std::string deb_;
    static inline std::optional<std::string> dpkg_deb_;
};

TEST_F(Package, IsNamedForNameVersionAndArchitecture) {
    std::string name = deb_.substr(deb_.rfind('/') + 1);
    // The closing "_" makes the version end there, so a longer one with the same beginning does
    // not pass. The architecture after it is not compared, since it depends on the machine.
    EXPECT_TRUE(name.starts_with(PACKAGE_NAME "_" PACKAGE_VERSION "_")) << name;
}

TEST_F(Package, HoldsTheProgramsHelpersAndManualPagesOwnedByRoot) {
    RunResult listing = dpkg_deb({"-c", deb_});
    ASSERT_EQ(listing.status, 0) << listing.err;
    Names files, directories;
    for (const std::string& line : release_testing::lines_of(listing.out)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time;
        // Size, date and time are read only to get past them, as they differ from build to build.
        fields >> mode >> owner >> size >> date >> time;
        std::string path;
        // The rest of the line is taken whole because a link is listed as "korvel -> KORVEL", and
        // >> would stop at the first blank. The blank left in front of the path is then removed.
        std::getline(fields, path);
        path.erase(0, path.find_first_not_of(' '));
        (mode[0] == 'd' ? directories : files)
            .push_back(release_testing::joined({mode, " ", owner, " ", path}));
    }
    Names expected = {
        "-rwxr-xr-x root/root " + programs + "/KORVEL",
        "-rwxr-xr-x root/root " + programs + "/PARMEL",
        "-rwxr-xr-x root/root " + programs + "/TOLVERIN",
        "lrwxrwxrwx root/root " + programs + "/korvel -> KORVEL",
        "lrwxrwxrwx root/root " + programs + "/parmel -> PARMEL",
        "lrwxrwxrwx root/root " + programs + "/tolverin -> TOLVERIN",
        "-rwxr-xr-x root/root " + helpers + "/COMMAND",
        "-rwxr-xr-x root/root " + helpers + "/SORT",
        "-rw-r--r-- root/root " + docs + "/changelog.gz",
        "-rw-r--r-- root/root " + docs + "/copyright",
    };
    for (const std::string& page : release_testing::manual_pages()) {
        expected.push_back(
            release_testing::joined({"-rw-r--r-- root/root ", manuals, "/", page, ".1.gz"}));
    }
    for (const auto& [link, page] : release_testing::lower_case_links) {
        expected.push_back(release_testing::joined(
            {"lrwxrwxrwx root/root ", manuals, "/", link, ".1.gz -> ", page, ".1.gz"}));
    }
    // Sorts by path: 10 characters of mode, a blank, 9 of "root/root" and another blank make 21. A
    // wrong owner still shows up, because the comparison afterwards is of whole entries.
    auto by_path = [](const std::string& a, const std::string& b) {
        return a.substr(21) < b.substr(21);
    };
    std::sort(files.begin(), files.end(), by_path);
    std::sort(expected.begin(), expected.end(), by_path);
    EXPECT_EQ(files, expected);
    // Without this an empty list would pass the loop below with nothing checked.
    ASSERT_FALSE(directories.empty());
    for (const std::string& directory : directories) {
        EXPECT_TRUE(directory.starts_with("drwxr-xr-x root/root ./usr/")) << directory;
    }
}

TEST_F(Package, SaysWhatItIsAndWhatItNeeds) {
    // Asked for several fields, dpkg-deb puts each name before its value; asked for one, as below,
    // it prints the value alone.
    RunResult fields = dpkg_deb({"-f", deb_, "Package", "Version", "Section", "Priority"});
    EXPECT_BYTES(fields.out, "Package: " PACKAGE_NAME "\nVersion: " PACKAGE_VERSION
                             "\nSection: utils\nPriority: optional\n");
    RunResult maintainer = dpkg_deb({"-f", deb_, "Maintainer"});
    EXPECT_NE(maintainer.out.find('@'), std::string::npos) << maintainer.out;
    RunResult description = dpkg_deb({"-f", deb_, "Description"});
    EXPECT_NE(description.out.find("KORVEL"), std::string::npos) << description.out;
    RunResult depends = dpkg_deb({"-f", deb_, "Depends"});
    // Only the package names are looked for, since the versions required depend on the system the
    // build is made on.
    EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;
    EXPECT_NE(depends.out.find("libstdc++6"), std::string::npos) << depends.out;
}

TEST_F(Package, ProgramsAreStrippedAndRun) {
    TempDir unpacked;
    ASSERT_EQ(dpkg_deb({"-x", deb_, unpacked.path()}).status, 0);
    std::optional<std::string> readelf = release_testing::find_tool("readelf");
    for (const char* program : {"KORVEL", "PARMEL", "TOLVERIN"}) {
        std::string path = unpacked / (programs.substr(2) + "/" + program);
        RunResult version = run(path, {"--version"});
        // Running the unpacked program shows that stripping left it working, and the exact text
        // ties it to this package's version.
        EXPECT_BYTES(version.out,
                     std::string(program) + " (" PACKAGE_NAME ") " PACKAGE_VERSION "\n");
        // Without readelf only the look at the sections is left out; the check of the version
        // above has already been made.
        if (readelf) {
            RunResult sections = run(*readelf, {"-S", "--wide", path});
            // Stripping removes .symtab and the debugging sections but leaves .dynsym, which a
            // dynamically linked program needs in order to run.
            EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << program;
            EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << program;
        }
    }
}

TEST_F(Package, ManualPagesAreTheBuiltOnesCompressed) {
    TempDir unpacked;
    ASSERT_EQ(dpkg_deb({"-x", deb_, unpacked.path()}).status, 0);
    std::optional<std::string> gzip = release_testing::find_tool("gzip");
    if (!gzip) GTEST_SKIP() << "gzip is not installed";
    for (const std::string& page : release_testing::manual_pages()) {
        std::string packed = unpacked / (manuals.substr(2) + "/" + page + ".1.gz");
        // The two bytes every gzip file starts with, so a page that was merely given the .gz name
        // fails here.
        EXPECT_TRUE(read_file(packed).starts_with("\x1f\x8b")) << page;
        RunResult text = run(*gzip, {"-dc", packed});
        EXPECT_EQ(text.status, 0) << page;
        // Unpacked again, the page has to be the same to the byte as the one in the build
        // directory, which the manual page tests check.
        EXPECT_EQ(text.out, read_file(BUILD_DIRECTORY "/man/" + page + ".1")) << page;
    }
}

TEST_F(Package, CarriesItsLicenceAndItsChangelog) {
    TempDir unpacked;
    ASSERT_EQ(dpkg_deb({"-x", deb_, unpacked.path()}).status, 0);
    std::string copyright = read_file(unpacked / (docs.substr(2) + "/copyright"));
    EXPECT_TRUE(
        copyright.starts_with("Format: https://www.debian.org/doc/packaging-manuals/"
                              "copyright-format/1.0/\n"));
    // Newlines on both sides make this a whole line of the file, not part of a longer licence
    // name.
    EXPECT_NE(copyright.find("\nLicense: BSD-2-Clause\n"), std::string::npos);
    std::optional<std::string> gzip = release_testing::find_tool("gzip");
    // The licence checks come first so that they count even where gzip is missing.
    if (!gzip) GTEST_SKIP() << "gzip is not installed";
    RunResult changelog = run(*gzip, {"-dc", unpacked / (docs.substr(2) + "/changelog.gz")});
    // The newest entry stands at the top of a Debian changelog, so this fails when the version is
    // raised without an entry for it.
    EXPECT_TRUE(changelog.out.starts_with(PACKAGE_NAME " (" PACKAGE_VERSION ") unstable; "))
        << changelog.out;
}

// What a Debian archive asks of a package: no error and no warning from lintian (its notes for
// information pass), and every program built with the distribution's hardening.
TEST_F(Package, LintianFindsNoErrorAndNoWarning) {
    std::optional<std::string> lintian = release_testing::find_tool("lintian");
    if (!lintian) GTEST_SKIP() << "lintian is not installed";
    RunResult result = run(*lintian, {"--fail-on", "error,warning", deb_});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // Does not rely on the exit status alone, and names the very line that is at fault. Lines with
    // other marks, such as "I: ", pass.
    for (const std::string& line : release_testing::lines_of(result.out)) {
        EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
    }
}

TEST_F(Package, ProgramsAreHardened) {
    if (!HARDENED_BUILD) GTEST_SKIP() << "not a hardened Release build (sanitizers, Debug)";
    std::optional<std::string> hardening_check = release_testing::find_tool("hardening-check");
    if (!hardening_check) GTEST_SKIP() << "hardening-check (devscripts) is not installed";
    TempDir unpacked;
    ASSERT_EQ(dpkg_deb({"-x", deb_, unpacked.path()}).status, 0);
    // Control-flow protection is left out of the check: the C library's start files on
    // Debian 12 carry no such mark, so no program linked there can show it.
    std::vector<std::string> arguments = {"--nocfprotection"};
    // Three programs and two helpers go into one run, whose output holds a report on each; the
    // count of 5 below depends on these two lists.
    for (const char* program : {"KORVEL", "PARMEL", "TOLVERIN"}) {
        arguments.push_back(unpacked / (programs.substr(2) + "/" + program));
    }
    for (const char* helper : {"COMMAND", "SORT"}) {
        arguments.push_back(unpacked / (helpers.substr(2) + "/" + helper));
    }
    RunResult result = run(*hardening_check, arguments);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    for (const char* feature : {"Position Independent Executable: yes", "Stack protected: yes",
                                "Fortify Source functions: yes", "Read-only relocations: yes",
                                "Immediate binding: yes"}) {
        size_t count = 0;
        // Counts how often the feature is reported with "yes". A single file with "no" brings the
        // count to 4, and the output printed shows which. Text after the "yes" does not matter,
        // because only this beginning is searched for.
        for (size_t at = result.out.find(feature); at != std::string::npos;
             at = result.out.find(feature, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 5u) << feature << "\n" << result.out;
    }
}

}  // namespace
