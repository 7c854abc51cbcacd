// SPDX-License-Identifier: BSD-2-Clause
// The option pass: every argument that begins with "/" sets or clears one run setting.
#include "options.h"

#include <algorithm>

#include "build_features.h"
#include "dos.h"

namespace korvel {

namespace {

constexpr size_t extensions_per_row = 16;

// Rebuilds the extra exclusions from a /X value, slot by slot.
void set_extra_exclusions(std::string_view value, std::string& slots) {
    // The length is given because the literal begins with a NUL: without it the string would be
    // empty and the first letter would have no slot to go into. An earlier /X is replaced, not
    // added to.
    slots.assign("\0  ", 3);
    size_t slot = 0;
    size_t letters = 0;
    for (char c : value) {
        if (c == ',') {
            // The resize cuts off the NUL that the previous comma left behind its slot, so that
            // the new slot starts at a multiple of three. A slot with fewer letters keeps its
            // blanks: "AB,CDE" gives "AB CDE" and the closing NUL.
            slot += extension_slot;
            slots.resize(slot);
            slots += "   ";
            slots += '\0';
            letters = 0;
        } else if (letters < extension_slot) {
            // Letters beyond the third are dropped, so "HTML" is kept as "HTM".
            slots[slot + letters] = dos::fold(c);
            ++letters;
        }
    }
    // Needed when the first slot is full and no comma followed: "ABC" fills all 3 characters and
    // its NUL needs a fourth. After a comma the string already has room.
    if (slots.size() < slot + letters + 1) slots.resize(slot + letters + 1);
    slots[slot + letters] = '\0';
}

}  // namespace

OptionOutcome read_options(std::span<const std::string> arguments, RunSettings& settings) {
    for (const std::string& argument : arguments) {
        if (argument.size() < 2 || argument[0] != '/') continue;
        std::string_view value = std::string_view(argument).substr(2);
        switch (dos::fold(argument[1])) {
            case '?':
                settings.help = true;
                break;
            case 'A':
                // Returns at once: later arguments stay unread, and the listing wins even over an
                // earlier /?.
                if (!value.empty() && value[0] == '!') return OptionOutcome::list_exclusions;
                settings.allow_all = true;
                break;
            case 'C':
                settings.comments = true;
                break;
            case 'F':
                settings.per_file_count = true;
                break;
            case 'L':
                settings.current_lexer = true;
                break;
            case 'M':
                settings.minimum_name_length = dos::decimal_value(value);
                break;
            case 'N':
                settings.console_listing = false;
                break;
            case 'P':
                // A build without the two passes refuses the run rather than make work files.
                if (two_pass_built) {
                    settings.two_pass = true;
                } else {
                    settings.unbuilt_option = 'P';
                }
                break;
            case 'Q':
                settings.quotes = true;
                break;
            case 'S':
                settings.subdirectories = true;
                break;
            case 'T':
                settings.test_status = true;
                break;
            case 'U':
                settings.unlimited = true;
                break;
            case 'W':
                settings.work_directory = value;
                // A single letter names a drive.
                if (value.size() == 1) settings.work_directory += ':';
                break;
            case 'X':
                set_extra_exclusions(value, settings.extra_exclusions);
                break;
            case 'B':
            case 'D':
            case 'E':
            case 'I':
            case 'J':
            case 'K':
                // The letter goes on folded, since the handler's cases are upper-case.
                read_editor_and_ci_option(dos::fold(argument[1]), value, settings);
                break;
            default:
                break;
        }
    }
    // Tested after the loop, so /? takes effect wherever it stands and the options after it are
    // still read.
    if (settings.help || arguments.empty()) return OptionOutcome::show_help;
    return OptionOutcome::carry_on;
}

void print_excluded_extensions(dos::Stream& out) {
    out.write("\n-- Extensions normally excluded:\n");
    size_t count = standard_exclusions.size() / extension_slot;
    for (size_t entry = 0; entry < count; ++entry) {
        // Also true for entry 0, so the first row gets its line break and indent here too; the 18
        // entries make rows of 16 and 2.
        if (entry % extensions_per_row == 0) out.write("\n   ");
        out.write(standard_exclusions.substr(entry * extension_slot, extension_slot));
        out.write(" ");
    }
}

}  // namespace korvel
