// SPDX-License-Identifier: BSD-2-Clause
// Running a command through the command processor named by COMSPEC (DOS 4B00h), or the
// bundled one beside the running program or where an install puts it, when COMSPEC is not set.
// The command runs in a process group of its own, and a signal that ends this program ends that
// group too, so that no sort is left writing its file behind a program that is gone.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>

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

}  // namespace

int PosixServices::run_command(std::string_view command) {
    standard_output_->flush();
    // A failed command is explained by what happens here alone (the processor tells its own
    // reasons): nothing noted before, and passed over, may stand in for them.
    failure_->subject.clear();
    failure_->reason.clear();
    if (command.find('\0') != std::string_view::npos) return command_not_run;
    const char* named = std::getenv("COMSPEC");
    std::string program;
    if (named == nullptr) {
        program = bundled_command_processor(program_directory_);
    } else if (*named == '\0') {
        note_failure("COMSPEC", "set but empty");
        return command_not_run;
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
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return command_not_run;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    PassedOnSignals passed_on;
    posix_spawnattr_setsigmask(&attributes, &passed_on.unblocked());
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t child = 0;
    int error = posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        note_error(program, error);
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
