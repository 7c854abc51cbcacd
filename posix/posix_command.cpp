// Running a command through the command processor named by COMSPEC (DOS 4B00h), or the
// bundled one beside the running program or where an install puts it, when COMSPEC is not set.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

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

}  // namespace

int PosixServices::run_command(std::string_view command) {
    standard_output_->flush();
    if (command.find('\0') != std::string_view::npos) return command_not_run;
    const char* named = std::getenv("COMSPEC");
    std::string program = named != nullptr ? named : bundled_command_processor(program_directory_);
    if (program.empty()) {
        note_failure("COMSPEC", "set but empty");
        return command_not_run;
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
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    int error = posix_spawn(&child, program.c_str(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        note_error(program, error);
        return command_not_run;
    }

    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return command_not_run;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return ended_by_signal | WTERMSIG(status);
    return command_not_run;
}

}  // namespace dos
