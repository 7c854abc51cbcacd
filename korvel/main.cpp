// SPDX-License-Identifier: BSD-2-Clause
// KORVEL on the host it was built for: the host's DOS services around the core.
#include "host_services.h"
#include "korvel.h"

int main(int argc, char** argv) {
    return dos::run_program(argc, argv, "KORVEL", "\n*** Insufficient memory ***",
                            [](dos::Services& services, std::span<const std::string> arguments) {
                                return korvel::run_korvel(services, arguments);
                            });
}
