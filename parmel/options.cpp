// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's option pass: options begin with "/" and one letter in either case; every other
// argument fills the first empty name area, input before output, and the rest are ignored.
// A host's absolute path, which also begins with "/", is a file name where the host says so.
#include "options.h"

#include "dos.h"

namespace parmel {

OptionsResult read_options(std::span<const std::string> arguments, JoinSettings& settings,
                           const HostFileTest& host_file) {
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument[0] != '/' || (host_file && host_file(argument))) {
            if (name_is_empty(settings.input_name)) {
                settings.input_name = argument;
            } else if (name_is_empty(settings.output_name)) {
                settings.output_name = argument;
            }
            continue;
        }
        char letter = argument.size() > 1 ? dos::fold(argument[1]) : '\0';
        switch (letter) {
            case 'B':
                settings.reduce_blanks = false;
                break;
            case 'C':
                settings.write_lf = false;
                break;
            case 'L':
                settings.write_cr = false;
                break;
            case '?':
                settings.help_requested = true;
                break;
            case 'J':
            case 'X': {
                ColumnRule rule = letter == 'J' ? ColumnRule::JoinListed : ColumnRule::JoinUnlisted;
                if (settings.column_count == column_list_size ||
                    (settings.column_count > 0 && settings.column_rule != rule)) {
                    return OptionsResult::ColumnLimit;
                }
                settings.column_rule = rule;
                settings.columns[settings.column_count++] =
                    dos::decimal_value(std::string_view(argument).substr(2));
                break;
            }
            default:
                break;
        }
    }
    return OptionsResult::Read;
}

}  // namespace parmel
