// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's check in two passes (/P) held to the classic check through work files and SORT: the
// built program run both ways on the same tree, every byte shown, every file left and the
// status compared, for a table of option combinations, name budgets and thread counts; and
// on the fake machine, a file that changes between the passes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "build_features.h"
#include "checker_testing.h"
#include "fake_machine.h"
#include "korvel.h"
#include "korvel_process.h"
#include "process.h"

namespace {

using checker_testing::add;
using checker_testing::crlf;
using checker_testing::korvel;
using checker_testing::survey_header;
using checker_testing::survey_path;
using testing_support::FakeMachine;
using testing_support::list_directory;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

// Nested directories, one name in three spellings across them, names /K keeps and one it does
// not, a name past 7500 places in two spellings whose places come out of order, a name of
// thousands of places counted two to a line, strings and
// comments, a file /D leaves out, the names an /I file passes over, and a file's name that
// begins another's, where a wide line number puts the other's place between two of its own.
void make_tree(const TempDir& temporary) {
    write_file(temporary / "main.c", "int Count; /* count */ char *s = \"COUNT\";\nint MaxLen;\n");
    write_file(temporary / "util.h", "int count;\n#define MAXLEN 3\nint maxlen; // Maxlen\n");
    write_file(temporary / "lib/altsvc.c", "int AltSvc;\nint altsvc, ALTSVC;\n");
    write_file(temporary / "lib/vtls/openssl.c", "int count;\nint COUNT;\nint Type, type;\n" +
                                                     std::string(100000, '\n') + "int type;\n");
    write_file(temporary / "lib/vtls/openssl.c-1", "\nint type;\n");
    write_file(temporary / "docs/examples/altsvc.c", "int altSvc;\nint tYpe;\n");
    write_file(temporary / "vendor/x.c", "int CoUnT;\n");
    std::string large;
    for (int i = 0; i < 4000; ++i) large += "wide Wide\n";
    write_file(temporary / "big/b.c", large);
    write_file(temporary / "big/a.c", large + "wIde\n");
    // A name of thousands of places, two of them on each line in one spelling: the survey's
    // lines are made in batches of places, and a place counted on a line with the one before it
    // must not start a batch.
    std::string twice;
    for (int i = 0; i < 2000; ++i) twice += "twice Twice twice\n";
    write_file(temporary / "big/c.c", twice);
    write_file(temporary / "ignore.txt", "altsvc\n# a comment\n");
}

// What a run shows and leaves: standard output, status, and every file it wrote in the
// directory with its bytes. The classic run's work files, which it leaves when it fails, are
// the files /P never makes.
struct RunSeen {
    std::string out;
    int status = -1;
    std::map<std::string, std::string> files;
};

RunSeen run_and_clear(const TempDir& temporary, std::vector<std::string> arguments,
                      RunOptions options = {}) {
    std::vector<std::string> before = list_directory(temporary.path());
    RunResult result = korvel(temporary.path(), arguments, options);
    RunSeen seen{result.out, result.status, {}};
    for (const std::string& name : list_directory(temporary.path())) {
        if (std::find(before.begin(), before.end(), name) != before.end()) continue;
        if (name != "KORVEL.WK1" && name != "KORVEL.WK2")
            seen.files[name] = read_file(temporary / name);
        std::filesystem::remove(temporary / name);
    }
    return seen;
}

void expect_same_run(const RunSeen& classic, const RunSeen& two_pass) {
    EXPECT_BYTES(two_pass.out, classic.out);
    EXPECT_EQ(two_pass.status, classic.status);
    EXPECT_EQ(two_pass.files, classic.files);
}

TEST(TwoPass, SameBytesAsTheClassicCheck) {
    std::vector<std::vector<std::string>> combinations = {
        {"/S", "*.*"},
        {"/S", "/U", "*.c*"},
        {"/S", "/U", "/N", "/F", "*.c*"},
        {"/S", "/U", "/C", "/Q", "/M1", "*.c*"},
        {"/S", "/U", "/L", "/T", "*.*"},
        {"/S", "/U", "/K", "*.c*"},
        {"/S", "/U", "/Iignore.txt", "/Bbase.txt", "*.c*"},
        {"/S", "/U", "/E", "/Dvendor,docs", "*.c*"},
        {"/S", "/U", "/Jlog.sarif", "*.c*"},
        {"/U", "main", "missing.c", "lib\\*.c"},
        {"/S", "lib\\*.c", "/T"},
        {"/S", "nothing.c"},
    };
    TempDir temporary;
    make_tree(temporary);
    for (const std::vector<std::string>& arguments : combinations) {
        std::string shown;
        for (const std::string& argument : arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        bool ci_option = false;
        for (const std::string& argument : arguments) {
            ci_option = ci_option || std::string("BDEIJK").find(argument[1]) != std::string::npos;
        }
        if (ci_option && !korvel::ci_options_built) continue;
        RunSeen classic = run_and_clear(temporary, arguments);
        std::vector<std::string> with_p = arguments;
        with_p.insert(with_p.begin() + 1, "/p");
        expect_same_run(classic, run_and_clear(temporary, with_p));
    }
}

// The names' table spilled in runs (a budget of a few names), and the files scanned by one
// thread or several: not a byte changes, and no run is left behind.
TEST(TwoPass, BudgetAndThreadsChangeNoByte) {
    TempDir temporary;
    make_tree(temporary);
    // More files than runs are kept apart, so that a budget of one byte merges runs too.
    for (int i = 0; i < 80; ++i) {
        std::string text;
        for (int k = 0; k < 30; ++k)
            text += "int Name" + std::to_string(k * 7 % 30) + (i % 3 == 0 ? "x" : "X") + ";\n";
        write_file(temporary / ("many/f" + std::to_string(i) + ".c"), text);
    }
    struct Case {
        const char* budget;
        const char* threads;
    };
    // With /U, and without it, where the large name ends the run.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/S", "/U", "/F", "*.c*"},
          std::vector<std::string>{"/S", "*.c*"}}) {
        RunSeen classic = run_and_clear(temporary, arguments);
        std::vector<std::string> with_p = arguments;
        with_p.insert(with_p.begin(), "/P");
        for (Case run :
             {Case{"", "1"}, Case{"1", "1"}, Case{"2000", "3"}, Case{"1", "8"}, Case{"", "16"}}) {
            SCOPED_TRACE(std::string("budget ") + run.budget + ", threads " + run.threads + ", " +
                         arguments[1]);
            RunOptions options;
            options.environment["KORVEL_PASS_BUDGET"] = run.budget;
            options.environment["KORVEL_PASS_THREADS"] = run.threads;
            expect_same_run(classic, run_and_clear(temporary, with_p, options));
        }
    }
}

// Files that cannot be opened or read, a directory that cannot be listed and a named file that
// is not there, on the fake machine with files scanned by four threads: every message where
// the classic check shows it, between the files' lines, and the same survey and status.
TEST(TwoPass, FailuresAreShownInTheOrderOfTheFiles) {
    auto make_machine = [](FakeMachine& machine) {
        std::string many;
        for (int i = 0; i < 3000; ++i) many += "Many ";
        add(machine, "A.C", "int Count;\n");
        add(machine, "B.C", many + "\nint count;\n");
        add(machine, "C.C", "int COUNT;\n");
        add(machine, "D.C", "int many;\n");
        add(machine, "SUB\\E.C", "int CoUnt;\n");
        add(machine, "SUB\\HIDDEN\\F.C", "int Many;\n");
        add(machine, "SUB\\G.C", "int count;\n");
        machine.read_error_after["C:\\WORK\\B.C"] = 200;
        machine.unopenable.insert("C:\\WORK\\C.C");
        machine.unreadable_directories.insert("C:\\WORK\\SUB\\HIDDEN");
    };
    setenv("KORVEL_PASS_THREADS", "4", 1);
    std::vector<std::string> arguments = {"/S", "/F", "*.c", "NONE.C", "D.C"};
    FakeMachine classic;
    make_machine(classic);
    checker_testing::install_sort(classic);
    int classic_status = korvel::run_korvel(classic, arguments);
    FakeMachine two_pass;
    make_machine(two_pass);
    arguments.push_back("/P");
    EXPECT_EQ(korvel::run_korvel(two_pass, arguments), classic_status);
    unsetenv("KORVEL_PASS_THREADS");
    EXPECT_BYTES(two_pass.stdout_text(), classic.stdout_text());
    EXPECT_EQ(classic_status, 1);
    EXPECT_BYTES(two_pass.files[survey_path].data, classic.files[survey_path].data);
    EXPECT_EQ(two_pass.output_at_explain, classic.output_at_explain);
}

// A fake machine on which one file changes when the first pass has opened it.
class ChangingMachine : public FakeMachine {
public:
    std::string changing;                 // the file's key
    std::optional<std::string> new_text;  // nothing: the file goes
    std::unique_ptr<dos::Stream> open(std::string_view path, std::string_view mode) override {
        std::unique_ptr<dos::Stream> stream = FakeMachine::open(path, mode);
        if (key(path) == changing && !changed_) {
            changed_ = true;
            if (new_text) {
                files[changing].data = *new_text;
            } else {
                files.erase(changing);
            }
        }
        return stream;
    }

private:
    bool changed_ = false;
};

TEST(TwoPass, AFileChangedBetweenThePassesEndsTheRun) {
    struct Case {
        const char* what;
        std::optional<std::string> new_text;
    };
    const std::string shown = "\nTotal files: 2. Total lines: 2.";
    for (const Case& change : {Case{"same size, another name", "int CoUnt;\n"},
                               Case{"grown", "int Count;\nint x;\n"}, Case{"gone", std::nullopt}}) {
        SCOPED_TRACE(change.what);
        ChangingMachine machine;
        add(machine, "A.C", "int Count;\n");
        add(machine, "B.C", "int count;\n");
        machine.changing = "C:\\WORK\\A.C";
        machine.new_text = change.new_text;
        std::vector<std::string> arguments = {"/P", "*.c"};
        EXPECT_EQ(korvel::run_korvel(machine, arguments), 1);
        EXPECT_BYTES(machine.stdout_text(),
                     shown + "\n** Input file A.C changed during the run **");
        // Nothing was reported, and no work file was made.
        EXPECT_EQ(machine.files.count(survey_path), 0U);
        EXPECT_EQ(machine.files.count("C:\\WORK\\KORVEL.WK1"), 0U);
    }
    // A change that no record shows (a comment) changes nothing of the report.
    ChangingMachine machine;
    add(machine, "A.C", "int Count; /* a */\n");
    add(machine, "B.C", "int count;\n");
    machine.changing = "C:\\WORK\\A.C";
    machine.new_text = "int Count; /* b */\n";
    std::vector<std::string> arguments = {"/P", "/N", "*.c"};
    EXPECT_EQ(korvel::run_korvel(machine, arguments), 0);
    EXPECT_BYTES(machine.stdout_text(), shown + "\n-- Discrepancies found: 1. --" +
                                            "\n-- Full survey is in file " + survey_path + " --");
    EXPECT_BYTES(
        machine.files[survey_path].data,
        crlf(survey_header + "\n         A.C     1      Count\n         B.C     1      count\n"));
}

// No thread can start (each would want a stack larger than the address space allowed): /P
// scans and sorts on the main thread, and both checks give the bytes they give with threads.
// The sanitizers' runtime cannot live within such a limit.
TEST(TwoPass, WithoutThreadsNotAByteChanges) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit leaves";
#endif
    TempDir temporary;
    make_tree(temporary);
    std::vector<std::string> arguments = {"/S", "/U", "/F", "*.c*"};
    RunSeen classic = run_and_clear(temporary, arguments);
    RunOptions no_threads;
    no_threads.limits[RLIMIT_AS] = 2UL << 30;
    no_threads.limits[RLIMIT_STACK] = 3UL << 30;
    no_threads.environment["KORVEL_PASS_THREADS"] = "4";
    expect_same_run(classic, run_and_clear(temporary, arguments, no_threads));
    std::vector<std::string> with_p = arguments;
    with_p.insert(with_p.begin(), "/P");
    // With the places held, and spilled in runs at every file.
    for (const char* budget : {"", "1"}) {
        SCOPED_TRACE(std::string("budget ") + budget);
        no_threads.environment["KORVEL_PASS_BUDGET"] = budget;
        expect_same_run(classic, run_and_clear(temporary, with_p, no_threads));
    }
}

}  // namespace
