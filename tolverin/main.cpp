// SPDX-License-Identifier: BSD-2-Clause
// TOLVERIN on the host it was built for: the program's run over the host's DOS services.
#include "host_services.h"
#include "tolverin.h"

int main(int argc, char** argv) {
    return dos::run_program(argc, argv, "TOLVERIN", {},
                            [](dos::Services& services, std::span<const std::string> arguments) {
                                return tolverin::run(services, arguments);
                            });
}
