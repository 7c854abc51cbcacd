// SPDX-License-Identifier: BSD-2-Clause
// What print_packed_help writes for packed data, and packed data built in a test.
#pragma once

#include <string>
#include <vector>

#include "fake_machine.h"
#include "packed_help.h"

namespace help_testing {

inline std::string printed(const dos::PackedHelp& help) {
    testing_support::FakeMachine machine;
    dos::print_packed_help(help, machine.standard_output());
    return machine.stdout_text();
}

inline std::vector<uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace help_testing
