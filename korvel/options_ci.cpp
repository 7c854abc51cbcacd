// SPDX-License-Identifier: BSD-2-Clause
// The options for editors and CI: /B, /D, /E, /I, /J and /K, and the directories /D leaves out.
#include <algorithm>

#include "dos.h"
#include "options.h"

namespace korvel {

namespace {

// A file name or list that the option needs; an empty one is noted, as the run cannot go on.
bool needs_value(char letter, std::string_view value, RunSettings& settings) {
    if (value.empty()) settings.missing_value = letter;
    return !value.empty();
}

}  // namespace

void read_editor_and_ci_option(char letter, std::string_view value, RunSettings& settings) {
    switch (letter) {
        case 'B':
            if (needs_value('B', value, settings)) settings.baseline_path = value;
            break;
        case 'D':
            // A list of commas alone names no directory.
            if (needs_value('D', value.substr(std::min(value.size(), value.find_first_not_of(','))),
                            settings)) {
                settings.left_out_directories = dos::upper(value);
            }
            break;
        case 'E':
            settings.editor_lines = true;
            break;
        case 'I':
            if (needs_value('I', value, settings)) settings.ignore_path = value;
            break;
        case 'J':
            if (needs_value('J', value, settings)) settings.sarif_path = value;
            break;
        case 'K':
            settings.conventions = true;
            break;
        default:
            break;
    }
}

bool left_out_directory(const RunSettings& settings, std::string_view name) {
    std::string_view names = settings.left_out_directories;
    while (!names.empty()) {
        size_t comma = names.find(',');
        if (names.substr(0, comma) == name) return true;
        names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 1);
    }
    return false;
}

}  // namespace korvel
