// SPDX-License-Identifier: BSD-2-Clause
// COMMAND: the host's command processor. "COMMAND /C command" runs one program with its
// arguments and the redirections <, > and >>, waits for it and ends with its status; a program
// ended by a signal ends the processor by the same signal. No shell is ever involved.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_line.h"
#include "host_options.h"
#include "posix_host.h"
#include "posix_io.h"
#include "program_search.h"

namespace {

using command_processor::Redirection;
using command_processor::RedirectionKind;

constexpr int failed = 1;
constexpr std::string_view usage = "usage: COMMAND /C command\n";
// --help adds what the processor is for to the usage line.
constexpr std::string_view purpose =
    "Runs one program with its arguments and the redirections <, > and >>, without a shell.\n";

void report(std::string_view message) {
    dos::posix::write_all(STDERR_FILENO, reinterpret_cast<const uint8_t*>(message.data()),
                          message.size());
}

// The answer to --version or --help, on standard output.
int answer(std::string_view text) {
    bool written = dos::posix::write_all(
        STDOUT_FILENO, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return written ? 0 : failed;
}

// A redirection opened before anything runs would otherwise take handle 0, 1 or 2.
void keep_standard_handles_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int opened = ::open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) ::close(opened);
        }
    }
}

// The host file of a redirection, opened; -1 after a message naming the file. An output file
// is never reached through a symbolic link in its place: a link planted where a program's file
// is to be written (KORVEL.WK2 in a shared directory) would otherwise have the command
// overwrite whatever the link names.
int open_redirection(const Redirection& redirection) {
    std::optional<std::string> path = dos::host_path(redirection.path);
    if (!path) {
        report("COMMAND: cannot open " + redirection.path + ": no such drive\n");
        return -1;
    }
    int flags = O_CLOEXEC;
    switch (redirection.kind) {
        case RedirectionKind::input:
            flags |= O_RDONLY;
            break;
        case RedirectionKind::output:
            flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
            break;
        case RedirectionKind::append:
            flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
            break;
    }
    int fd = ::open(path->c_str(), flags, 0666);
    if (fd < 0) {
        const char* reason = errno == ELOOP && redirection.kind != RedirectionKind::input
                                 ? "a symbolic link stands in its place"
                                 : std::strerror(errno);
        report("COMMAND: cannot open " + redirection.path + ": " + reason + "\n");
    }
    return fd;
}

// Ends this process by the signal that ended the program, so that whoever waits for the
// processor sees the same ending. The program has left its core already, if any.
[[noreturn]] void end_by_signal(int signal_number) {
    struct rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    std::_Exit(128 + signal_number);  // a signal that does not end a process by default
}

}  // namespace

static int run_processor(int argc, char** argv) {
    switch (dos::host_option(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc))) {
        case dos::HostOption::version:
            return answer(dos::version_line("COMMAND"));
        case dos::HostOption::help:
            return answer(std::string(usage) + std::string(purpose));
        case dos::HostOption::none:
            break;
    }
    if (argc < 3 || (std::strcmp(argv[1], "/C") != 0 && std::strcmp(argv[1], "/c") != 0)) {
        report(usage);
        return failed;
    }
    std::string command = argv[2];
    for (int index = 3; index < argc; ++index) command += std::string(" ") + argv[index];

    command_processor::ParsedCommand parsed;
    std::string message;
    if (!command_processor::parse_command(command, parsed, message)) {
        report(message);
        return failed;
    }
    if (parsed.words.empty()) {
        report(usage);
        return failed;
    }
    const char* search_path = std::getenv("PATH");
    std::optional<std::string> program = command_processor::find_program(
        parsed.words[0], dos::program_directory(argc > 0 ? argv[0] : ""),
        search_path ? search_path : "");
    if (!program) {
        report("Bad command or file name\n");
        return failed;
    }

    keep_standard_handles_open();
    dos::ChildSetup setup;
    for (const Redirection& redirection : parsed.redirections) {
        int fd = open_redirection(redirection);
        if (fd < 0) return failed;
        int target = redirection.kind == RedirectionKind::input ? STDIN_FILENO : STDOUT_FILENO;
        setup.moved_descriptors.emplace_back(fd, target);
    }

    // Like any shell waiting for a program, the processor lets the program alone answer an
    // interrupt from the terminal; the program gets those signals back as they normally are.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    setup.default_signals = {SIGINT, SIGQUIT};

    std::vector<char*> arguments;
    arguments.push_back(program->data());
    for (size_t index = 1; index < parsed.words.size(); ++index) {
        arguments.push_back(parsed.words[index].data());
    }
    arguments.push_back(nullptr);
    // Tied to the processor, so that a processor killed by any signal takes its program along.
    pid_t child = dos::start_tied_program(*program, arguments.data(), setup);
    if (child < 0) {
        report("COMMAND: cannot run " + parsed.words[0] + ": " + std::strerror(errno) + "\n");
        return failed;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            report(std::string("COMMAND: lost the program: ") + std::strerror(errno) + "\n");
            return failed;
        }
    }
    if (WIFSIGNALED(status)) end_by_signal(WTERMSIG(status));
    return WEXITSTATUS(status);
}

// Memory running out anywhere ends the program with a line that says so, never with an abort.
int main(int argc, char** argv) {
    dos::guard_memory("COMMAND");
    try {
        return run_processor(argc, argv);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    static constexpr char out_of_memory[] = "COMMAND: out of memory\n";
    ssize_t written = ::write(STDERR_FILENO, out_of_memory, sizeof out_of_memory - 1);
    (void)written;
    return 1;
}
