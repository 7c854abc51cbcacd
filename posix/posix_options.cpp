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

}  // namespace dos
