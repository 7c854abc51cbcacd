// SPDX-License-Identifier: BSD-2-Clause
// Temporary directories and child processes for the end-to-end tests.
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef TEST_BIN_DIR
#error "TEST_BIN_DIR must name the build's bin directory"
#endif

// Runs a program as a child process and collects its output and status, with helpers that prepare
// and inspect files around it. run() builds the environment and arguments before forking; the
// child then connects its streams, applies the options and executes the program. The parent feeds
// input and drains both outputs in one poll loop, so that neither process blocks the other on a
// full pipe. The child is reaped only after both outputs have ended.
extern char** environ;

namespace testing_support {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/dosutils-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string executable(const std::string& name) {
    // Existence is not checked here; run() reports a missing program as status 127.
    return std::string(TEST_BIN_DIR) + "/" + name;
}

RunResult run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        // Splits at the first "=", since a value may contain more: "A=b=c" is A with the value
        // "b=c".
        size_t equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : options.environment) {
        if (value) {
            environment[name] = *value;
        } else {
            environment.erase(name);
        }
    }
    std::vector<std::string> environment_text;
    for (const auto& [name, value] : environment) environment_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    // The pointers are taken only once the vector is complete, as growing it could move the
    // strings. The same holds for argv below.
    for (auto& text : environment_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argument_text{program};
    argument_text.insert(argument_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argument_text) argv.push_back(text.data());
    argv.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(in_pipe[0], 0);
        if (options.output_file) {
            // Opened before the chdir below, so a relative output file is taken from the caller's
            // directory, while a relative program path is looked up from options.directory.
            int fd = ::open(options.output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // _exit leaves without running the exit handlers or flushing the stream buffers copied
            // from the parent. 125 and 126 report a failed setup, 127 a failed execve.
            if (fd < 0) _exit(126);
            dup2(fd, 1);
            close(fd);
        } else {
            dup2(out_pipe[1], 1);
        }
        // Comes after descriptor 1 is in place, so that a joined standard error follows it to the
        // file or the pipe.
        dup2(options.error_to_output ? 1 : err_pipe[1], 2);
        // The child must not keep the write end of its own input, or it would never see that input
        // end.
        for (int fd :
             {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            close(fd);
        }
        // The parent ignores SIGPIPE from its first run() on, and an ignored signal stays ignored
        // through fork and execve.
        signal(SIGPIPE, SIG_DFL);
        for (const auto& [resource, value] : options.limits) {
            rlimit limit{value, value};
            if (setrlimit(resource, &limit) != 0) _exit(125);
        }
        if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held the write ends, its reads would never reach the end of the output.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (options.input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // Input larger than the pipe has room for would otherwise block the parent while the child
        // waits for its output to be read.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    // Writing to a child that has stopped reading then gives an error instead of ending the tests.
    // The setting stays in force after run() returns.
    signal(SIGPIPE, SIG_IGN);
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool out_open = true, err_open = true, killed = false;
    while (out_open || err_open) {
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
        if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
        if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
        // Wakes at least every 200 ms, so that the deadline is noticed even when the child is
        // silent.
        int ready = poll(fds.data(), fds.size(), 200);
        if (std::chrono::steady_clock::now() > deadline && !killed) {
            // The loop goes on after the kill, to collect what is still in the pipes.
            kill(child, SIGKILL);
            killed = true;
        }
        if (ready <= 0) continue;
        for (const pollfd& entry : fds) {
            // A closed pipe also sets revents, and the read below then returns 0 and marks that
            // stream as ended.
            if (entry.revents == 0) continue;
            if (entry.fd == in_fd) {
                ssize_t count =
                    write(in_fd, options.input.data() + written, options.input.size() - written);
                if (count > 0) written += static_cast<size_t>(count);
                // On an error other than a full pipe, the rest of the input is given up and the
                // pipe closed.
                if (count < 0 && errno != EAGAIN) written = options.input.size();
                if (written == options.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buffer[65536];
            ssize_t count = read(entry.fd, buffer, sizeof buffer);
            if (count <= 0) {
                if (entry.fd == out_pipe[0]) out_open = false;
                if (entry.fd == err_pipe[0]) err_open = false;
                continue;
            }
            (entry.fd == out_pipe[0] ? result.out : result.err)
                .append(buffer, static_cast<size_t>(count));
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed at the deadline by signal 9 gives 128 + 9 = 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string dos_path(const std::string& host) {
    char real[PATH_MAX];
    // A path that cannot be resolved, such as one that does not exist yet, is used as given.
    // "/tmp/a" becomes "C:\tmp\a" if no link is involved; the case of letters is kept.
    std::string path = realpath(host.c_str(), real) != nullptr ? real : host;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return "C:" + path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file gives "" as a missing one does; file_exists() tells them apart.
    return text.str();
}

bool file_exists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a link whose target is missing still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

void write_file(const std::string& path, const std::string& bytes) {
    // Missing parent directories are created first, and an existing file is replaced.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> list_directory(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    // The iterator gives names in no fixed order, so they are sorted for stable comparisons.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testing_support
