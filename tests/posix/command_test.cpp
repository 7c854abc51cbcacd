// SPDX-License-Identifier: BSD-2-Clause
// Running a command through COMSPEC: the argument vector, the result word, the signals the
// command starts with, and what cannot be run.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "fake_machine.h"
#include "host_fixture.h"
#include "redirect.h"

namespace {

class RunCommand : public host_test::HostTest {
protected:
    // A command processor that runs body as a shell script.
    std::string processor(const std::string& name, const std::string& body) {
        // The file must exist before chmod can mark it executable; without that permission the
        // host would refuse to run the script. The returned path is meant for COMSPEC.
        make(name, "#!/bin/sh\n" + body + "\n");
        ::chmod(at(name).c_str(), 0755);
        return at(name);
    }
};

TEST_F(RunCommand, ResultWordFromExitCodeOrSignal) {
    // An exit code fills the low byte, 0 to 255, and a signal adds 0x100, so the two cannot be
    // confused: SIGTERM, 15, gives 0x10F. If SIGPIPE stayed ignored in the command, the kill would
    // do nothing and the result would be 5.
    const std::pair<std::string, int> cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", 0x100 | SIGTERM},
        {"kill -KILL $$", 0x100 | SIGKILL},
        // This process ignores SIGPIPE; the command must not inherit that.
        {"kill -PIPE $$; exit 5", 0x100 | SIGPIPE},
    };
    for (const auto& [body, expected] : cases) {
        set("COMSPEC", processor("processor.sh", body));
        EXPECT_EQ(services.run_command("SORT"), expected) << body;
    }
}

TEST_F(RunCommand, ArgumentsAreComspecSlashCAndTheCommand) {
    // The shell's printf repeats its format for each argument, so every "|" marks the end of one.
    // The command must arrive as a single argument, with its blanks, quotes and redirections
    // untouched.
    std::string program = processor("COMMAND.SH", "printf '%s|' \"$0\" \"$@\" > \"$ARGS_FILE\"");
    set("COMSPEC", program);
    set("ARGS_FILE", at("arguments"));
    EXPECT_EQ(services.run_command("SORT <C:\\A B.WK1 >\"x y\""), 0);
    EXPECT_BYTES(testing_support::read_file(at("arguments")),
                 program + "|/C|SORT <C:\\A B.WK1 >\"x y\"|");
}

TEST_F(RunCommand, StandardOutputIsFlushedFirst) {
    set("COMSPEC", processor("processor.sh", "printf child"));
    int file = ::open(at("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    {
        host_test::Redirect output(STDOUT_FILENO, file);
        dos::PosixServices redirected("/nonexistent/program");
        // This text waits in the buffer until run_command flushes it. Without that flush the
        // child's text would reach the file first.
        redirected.standard_output().write("parent ");
        redirected.run_command("x");
        redirected.standard_output().write(" again");
        redirected.standard_output().flush();
    }
    ::close(file);
    EXPECT_EQ(testing_support::read_file(at("output")), "parent child again");
}

TEST_F(RunCommand, WhatCannotBeRunGivesMinusOne) {
    make("plain.txt", "not a program");
    // Making a file below dir creates the directory that serves as a COMSPEC.
    make("dir/x");
    for (std::string comspec : {std::string(), at("missing"), at("plain.txt"), at("dir")}) {
        set("COMSPEC", comspec);
        EXPECT_EQ(services.run_command("SORT"), -1) << "COMSPEC=" << comspec;
    }
    set("COMSPEC", processor("processor.sh", "exit 0"));
    // The explicit length keeps the zero byte and the X. COMSPEC is valid here, so the -1 is due
    // to the command: a C argument ends at the zero byte and would pass on only SORT.
    EXPECT_EQ(services.run_command(std::string("SORT\0X", 6)), -1);
}

}  // namespace
