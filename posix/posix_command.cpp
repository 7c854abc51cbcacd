// SPDX-License-Identifier: BSD-2-Clause
// Running a command through the command processor named by COMSPEC (DOS 4B00h), or the
// bundled one beside the running program or where an install puts it, when COMSPEC is not set.
// The command runs in a process group of its own, and a signal that ends this program ends that
// group too, so that no sort is left writing its file behind a program that is gone.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "dosutils_version.h"
#include "posix_host.h"

extern char** environ;

namespace dos {

namespace {

constexpr int command_not_run = -1;
constexpr int ended_by_signal = 0x100;
constexpr const char* bundled_processor = "COMMAND";

bool runnable_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Beside the program first, as the build tree and a copied set of programs have it; then in
// the helpers' directory of an install. Both are found from where the running program lies,
// never from the current directory or PATH, so a tree being checked cannot plant one.
std::string bundled_command_processor(const std::string& program_directory) {
    std::string beside = program_directory + "/" + bundled_processor;
    if (runnable_file(beside)) return beside;
    std::string installed =
        program_directory + "/" + std::string(helpers_from_programs) + "/" + bundled_processor;
    if (runnable_file(installed)) return installed;
    return beside;
}

constexpr int passed_on_signals[] = {SIGTERM, SIGINT, SIGHUP};

// The process group of the command running now; 0 when none runs.
volatile sig_atomic_t command_group = 0;

// Passes the signal on to the command's group, then ends this program by it as it would have.
void pass_on_and_end(int signal_number) {
    pid_t group = command_group;
    if (group > 0) ::kill(-group, signal_number);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// While it lives, the signals that end this program are passed on to the command's group.
// Signals this program was started ignoring stay ignored, and are not passed on.
class PassedOnSignals {
public:
    PassedOnSignals() {
        sigset_t passed;
        sigemptyset(&passed);
        for (int signal_number : passed_on_signals) sigaddset(&passed, signal_number);
        // Held back until the command's group is known, so that none goes astray between.
        ::sigprocmask(SIG_BLOCK, &passed, &unblocked_);
        for (size_t index = 0; index < std::size(passed_on_signals); ++index) {
            struct sigaction handler {};
            handler.sa_handler = pass_on_and_end;
            sigemptyset(&handler.sa_mask);
            replaced_[index] =
                ::sigaction(passed_on_signals[index], nullptr, &previous_[index]) == 0 &&
                previous_[index].sa_handler != SIG_IGN &&
                ::sigaction(passed_on_signals[index], &handler, nullptr) == 0;
        }
    }
    ~PassedOnSignals() {
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, nullptr);
        command_group = 0;
        for (size_t index = 0; index < std::size(passed_on_signals); ++index) {
            if (replaced_[index]) ::sigaction(passed_on_signals[index], &previous_[index], nullptr);
        }
        ::sigprocmask(SIG_SETMASK, &unblocked_, nullptr);
    }
    PassedOnSignals(const PassedOnSignals&) = delete;
    PassedOnSignals& operator=(const PassedOnSignals&) = delete;

    // The signal mask the program had: the command starts with it.
    const sigset_t& unblocked() const { return unblocked_; }
    // From now on the signals go to group as well.
    void pass_to(pid_t group) {
        command_group = group;
        ::sigprocmask(SIG_SETMASK, &unblocked_, nullptr);
    }

private:
    sigset_t unblocked_;
    bool replaced_[std::size(passed_on_signals)] = {};
    struct sigaction previous_[std::size(passed_on_signals)] = {};
};

bool has_directory_part(std::string_view name) {
    return name.find_first_of("/\\") != std::string_view::npos || has_drive(name);
}

// The child's side of start_tied_program(), between fork and exec: only calls that are safe
// there. A failure goes back through report as its errno.
[[noreturn]] void become_program(const std::string& program, char* const arguments[],
                                 const ChildSetup& setup, pid_t parent, int report) {
    if (setup.own_group) ::setpgid(0, 0);
    for (const auto& [descriptor, place] : setup.moved_descriptors) {
        if (::dup2(descriptor, place) < 0) break;
    }
    for (int signal_number : setup.default_signals) ::signal(signal_number, SIG_DFL);
    if (setup.signal_mask != nullptr) ::sigprocmask(SIG_SETMASK, setup.signal_mask, nullptr);
#ifdef __linux__
    // Asked before the parent could have gone: one already gone leaves the child a new parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
#else
    (void)parent;
#endif
    ::execve(program.c_str(), arguments, environ);
    int error = errno;
    ssize_t told = ::write(report, &error, sizeof error);
    (void)told;
    ::_exit(127);
}

}  // namespace

pid_t start_tied_program(const std::string& program, char* const arguments[],
                         const ChildSetup& setup) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child == 0) become_program(program, arguments, setup, parent, report[1]);
    int error = errno;
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        errno = error;
        return -1;
    }
    if (setup.own_group) ::setpgid(child, child);
    int exec_error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got <= 0) return child;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    errno = exec_error;
    return -1;
}

int PosixServices::run_command(std::string_view command) {
    standard_output_->flush();
    // A failed command is explained by what happens here alone (the processor tells its own
    // reasons): nothing noted before, and passed over, may stand in for them.
    failure_->clear();
    if (command.find('\0') != std::string_view::npos) return command_not_run;
    const char* named = std::getenv("COMSPEC");
    std::string program;
    if (named == nullptr) {
        program = bundled_command_processor(program_directory_);
    } else if (*named == '\0') {
        note_failure("COMSPEC", "set but empty");
        return command_not_run;
    } else if (std::string_view(named).find('\\') != std::string_view::npos || has_drive(named)) {
        // A DOS path ("C:\\COMMAND.COM", "C:COMMAND") goes through the drive mapping like any
        // other: taken as a host path, it would name a file of the current directory.
        std::optional<std::string> translated = host_path(named);
        if (!translated || translated->empty() || !runnable_file(*translated)) {
            note_failure(std::string("COMSPEC ") + named,
                         translated ? "no program of that DOS path" : "no such drive");
            return command_not_run;
        }
        program = *translated;
    } else if (has_directory_part(named)) {
        program = named;
    } else {
        // A bare name ("COMMAND", "command.com") is never taken from the current directory,
        // where the files being checked may hold a program of that name. The directory of an
        // install's helpers counts as the program's own, as the bundled processor lives there.
        const char* search_path = std::getenv("PATH");
        std::string helpers = program_directory_ + "/" + std::string(helpers_from_programs);
        std::optional<std::string> found = search_program(
            named, program_directory_, helpers + ":" + (search_path ? search_path : ""));
        if (!found) {
            note_failure(std::string("COMSPEC ") + named,
                         "not found beside the program or in the absolute entries of PATH");
            return command_not_run;
        }
        program = *found;
    }

    std::string switch_text = "/C";
    std::string command_text(command);
    char* arguments[] = {program.data(), switch_text.data(), command_text.data(), nullptr};

    // This process ignores SIGPIPE (and may have been started ignoring SIGINT); the command
    // gets both back as they normally are.
    PassedOnSignals passed_on;
    ChildSetup setup;
    setup.default_signals = {SIGPIPE, SIGINT};
    setup.signal_mask = &passed_on.unblocked();
    setup.own_group = true;
    pid_t child = start_tied_program(program, arguments, setup);
    if (child < 0) {
        note_error(program, errno);
        return command_not_run;
    }
    passed_on.pass_to(child);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return command_not_run;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return ended_by_signal | WTERMSIG(status);
    return command_not_run;
}

}  // namespace dos
