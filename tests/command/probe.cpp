// SPDX-License-Identifier: BSD-2-Clause
// A program for the command processor's tests: "exit N" ends with status N, "signal N" ends by
// signal N; anything else is written back as "[argument]" on one line, then its input.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "exit") == 0) return std::atoi(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "signal") == 0) {
        int signal_number = std::atoi(argv[2]);
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
        return 100;
    }
    std::string text;
    for (int index = 1; index < argc; ++index) text += std::string("[") + argv[index] + "]";
    text += "\n";
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) break;
        text.append(buffer, static_cast<size_t>(count));
    }
    return ::write(STDOUT_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size())
               ? 0
               : 2;
}
