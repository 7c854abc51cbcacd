// SPDX-License-Identifier: BSD-2-Clause
// The options for editors and CI in a build without them (KORVEL_CI_OPTIONS OFF, as the DOS
// build, whose segment has no room for them): the letter is noted, and the run refuses to start.
#include "options.h"

namespace korvel {

void read_editor_and_ci_option(char letter, std::string_view, RunSettings& settings) {
    settings.unbuilt_option = letter;
}

bool left_out_directory(const RunSettings&, std::string_view) {
    return false;
}

}  // namespace korvel
