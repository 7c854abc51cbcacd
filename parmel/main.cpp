// SPDX-License-Identifier: BSD-2-Clause
// PARMEL: copies an ASCII text file for a word processor, joining the lines of each paragraph.
#include "host_services.h"
#include "parmel.h"

int main(int argc, char** argv) {
    return dos::run_program(argc, argv, "PARMEL", {},
                            [](dos::Services& services, std::span<const std::string> arguments) {
                                return parmel::run_parmel(services, arguments);
                            });
}
