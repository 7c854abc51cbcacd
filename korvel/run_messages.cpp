// SPDX-License-Identifier: BSD-2-Clause
// The messages of a file KORVEL could not use, written in one place.
#include "run_messages.h"

#include <array>

namespace korvel {

int could_not(dos::Services& services, Trouble trouble, std::string_view subject) {
    static constexpr std::array<const char*, 11> what = {
        "open work file",   "write work file",  "open output file",   "write output file",
        "open input file",  "read input file",  "read directory",     "find input file",
        "read ignore file", "write SARIF file", "write baseline file"};
    services.standard_output().print("\n** Could not %s %.*s **",
                                     what[static_cast<size_t>(trouble)],
                                     static_cast<int>(subject.size()), subject.data());
    if (trouble != Trouble::find_input) services.explain_failure();
    return 1;
}

}  // namespace korvel
