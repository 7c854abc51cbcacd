// SPDX-License-Identifier: BSD-2-Clause
// The line that names a program, its package and the version the build was configured with.
#include "dosutils_version.h"
#include "host_options.h"

namespace dos {

std::string version_line(std::string_view program) {
    std::string line(program);
    line += " (";
    line += package_name;
    line += ") ";
    line += package_version;
    line += '\n';
    return line;
}

}  // namespace dos
