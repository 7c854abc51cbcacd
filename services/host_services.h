// What a program's main asks of the host it was built for: that host's services, and the end
// of a run over them. Each host's folder defines host_services(); the build picks the host.
#pragma once

#include <memory>
#include <string_view>

#include "dos.h"

namespace dos {

// The services of this build's host. program_path: how the program was started (argv[0]), or
// its own name when the host gave none.
std::unique_ptr<Services> host_services(std::string_view program_path);

// Flushes and closes standard output and maps the status for the host's exit; a failed write
// to standard output turns a status of 0 into 1.
int finish(Services& services, int status);

}  // namespace dos
