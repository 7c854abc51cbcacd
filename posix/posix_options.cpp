// SPDX-License-Identifier: BSD-2-Clause
// The POSIX host's "--version" and "--help", each only as the whole command line.
#include "host_options.h"

namespace dos {

HostOption host_option(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return HostOption::none;
    if (arguments[0] == "--version") return HostOption::version;
    if (arguments[0] == "--help") return HostOption::help;
    return HostOption::none;
}

bool answer_host_option(std::string_view program, std::vector<std::string>& arguments,
                        Stream& out) {
    switch (host_option(arguments)) {
        case HostOption::version:
            out.write(version_line(program));
            return true;
        case HostOption::help:
            arguments = {"/?"};
            return false;
        case HostOption::none:
            break;
    }
    return false;
}

}  // namespace dos
