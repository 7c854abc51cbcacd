// SPDX-License-Identifier: BSD-2-Clause
// Points one of this process's standard descriptors somewhere else for a while, and a
// pseudo-terminal to point it at.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace host_test {

class Redirect {
public:
    Redirect(int target, int fd) : target_(target), saved_(::dup(target)) {
        std::fflush(stdout);
        ::dup2(fd, target);
    }
    ~Redirect() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, target_);
            ::close(saved_);
        } else {
            ::close(target_);
        }
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int target_;
    int saved_;
};

// Both ends of a pseudo-terminal; -1 when the host has none to give.
struct Terminal {
    int master = -1;
    int slave = -1;
    Terminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        const char* name = ::ptsname(master);
        if (name != nullptr) slave = ::open(name, O_RDWR | O_NOCTTY);
    }
    ~Terminal() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    bool ready() const { return slave >= 0; }
    // What the terminal has shown so far, waiting at most wait_ms for the first byte.
    std::string shown(int wait_ms = 2000) const {
        std::string text;
        pollfd readable{master, POLLIN, 0};
        while (::poll(&readable, 1, text.empty() ? wait_ms : 50) > 0) {
            char buffer[256];
            ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }
};

}  // namespace host_test
