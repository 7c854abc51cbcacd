// SPDX-License-Identifier: BSD-2-Clause
// SORT: the host's sort filter. Standard input to standard output, lines ordered with a to z
// folded to A to Z and ties broken by raw bytes; /R reverses, /+n compares from column n.
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "block_io.h"
#include "external_sort.h"
#include "host_options.h"
#include "posix_host.h"
#include "sort_settings.h"

namespace {

constexpr std::string_view help =
    "usage: SORT [/R] [/+n] < input > output\n"
    "Sorts the lines of standard input to standard output, a to z taken as A to Z.\n"
    "  /R   reverse the order\n"
    "  /+n  compare from column n\n";

bool write_text(int fd, std::string_view text) {
    return sort_filter::write_all(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void report(const std::string& message) {
    write_text(STDERR_FILENO, message);
}

}  // namespace

static int run_sort_filter(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (dos::host_option(arguments)) {
        case dos::HostOption::version:
            return write_text(STDOUT_FILENO, dos::version_line("SORT")) ? 0 : 1;
        case dos::HostOption::help:
            return write_text(STDOUT_FILENO, help) ? 0 : 1;
        case dos::HostOption::none:
            break;
    }
    sort_filter::SortSettings settings;
    std::string message;
    if (!sort_filter::parse_options(arguments, settings, message) ||
        !sort_filter::read_environment(settings, message)) {
        report(message);
        return 1;
    }
    std::string error;
    if (!sort_filter::sort_lines(STDIN_FILENO, STDOUT_FILENO, settings, error)) {
        report("SORT: " + error + "\n");
        return 1;
    }
    // A write-behind failure (a full disk on a network file system) shows only here.
    if (close(STDOUT_FILENO) != 0) {
        report(sort_filter::failure_text("SORT: cannot write the output", errno) + "\n");
        return 1;
    }
    return 0;
}

// Memory running out anywhere ends the program with a line that says so, never with an abort.
int main(int argc, char** argv) {
    dos::guard_memory("SORT");
    try {
        return run_sort_filter(argc, argv);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    static constexpr char out_of_memory[] = "SORT: out of memory\n";
    ssize_t written = ::write(STDERR_FILENO, out_of_memory, sizeof out_of_memory - 1);
    (void)written;
    return 1;
}
