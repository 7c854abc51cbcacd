// SPDX-License-Identifier: BSD-2-Clause
// What a program's main asks of the host it was built for: that host's services, and the end
// of a run over them. Each host's folder defines host_services(); the build picks the host.
#pragma once

#include <functional>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "host_options.h"

namespace dos {

// The services of this build's host. program_path: how the program was started (argv[0]), or
// its own name when the host gave none.
std::unique_ptr<Services> host_services(std::string_view program_path);

// Flushes and closes standard output and maps the status for the host's exit; a failed write
// to standard output is explained and turns a status of 0 into 1.
int finish(Services& services, int status);

// A program's core: the services and the arguments without the program's name.
using ProgramCore = std::function<int(Services&, std::span<const std::string>)>;

// What a program's main() does: the host's services, the core run over them, the end. The
// host's --version is answered here with the program's name, and its --help taken as "/?",
// which shows each program's help screen. Memory running out anywhere (the containers'
// bad_alloc and length_error) ends the program with status 1 after memory_message on standard
// output (KORVEL's) and the host's "out of memory".
// Inline, so that the host's library, linked after the portable one, is there to answer it.
inline int run_program(int argc, char** argv, std::string_view name,
                       std::string_view memory_message, const ProgramCore& core) {
    std::unique_ptr<Services> services = host_services(argc > 0 ? argv[0] : name);
    int status = 1;
    bool memory_ran_out = false;
    try {
        std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        if (answer_host_option(name, arguments, services->standard_output())) {
            return finish(*services, 0);
        }
        status = core(*services, arguments);
    } catch (const std::bad_alloc&) {
        memory_ran_out = true;
    } catch (const std::length_error&) {
        memory_ran_out = true;
    }
    if (memory_ran_out) {
        services->standard_output().write(memory_message);
        services->standard_output().flush();
        services->tell("out of memory");
        status = 1;
    }
    return finish(*services, status);
}

}  // namespace dos
