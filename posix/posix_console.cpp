// SPDX-License-Identifier: BSD-2-Clause
// Reading one key without echo (DOS 08h) from standard input: a terminal is switched to raw,
// no-echo input for that one byte and always switched back.
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "posix_host.h"
#include "posix_io.h"

namespace dos {

namespace {

constexpr int end_of_input = -1;
constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The terminal settings to put back, for the signal handler as well.
termios saved_terminal;

// A signal that ends the program while it waits for the key must not leave the terminal
// without echo: put the settings back, then end as the signal would have.
void restore_and_end(int signal_number) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

class RawKeyboard {
public:
    RawKeyboard() {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
        for (size_t index = 0; index < std::size(ending_signals); ++index) {
            struct sigaction handler {};
            handler.sa_handler = restore_and_end;
            sigemptyset(&handler.sa_mask);
            replaced_[index] =
                ::sigaction(ending_signals[index], nullptr, &previous_[index]) == 0 &&
                previous_[index].sa_handler == SIG_DFL &&
                ::sigaction(ending_signals[index], &handler, nullptr) == 0;
        }
        termios raw = saved_terminal;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawKeyboard() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
        for (size_t index = 0; index < std::size(ending_signals); ++index) {
            if (replaced_[index]) ::sigaction(ending_signals[index], &previous_[index], nullptr);
        }
    }
    RawKeyboard(const RawKeyboard&) = delete;
    RawKeyboard& operator=(const RawKeyboard&) = delete;

private:
    bool active_ = false;
    bool replaced_[std::size(ending_signals)] = {};
    struct sigaction previous_[std::size(ending_signals)] = {};
};

}  // namespace

int PosixServices::read_key() {
    standard_output_->flush();
    RawKeyboard keyboard;
    uint8_t key = 0;
    return posix::read_some(STDIN_FILENO, &key, 1) == 1 ? key : end_of_input;
}

}  // namespace dos
