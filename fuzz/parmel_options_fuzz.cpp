// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's option pass on any argument list against a reference of its rules: the two names,
// the flags, the column rule and list, and the column-limit stop.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "option_reference.h"
#include "options.h"

namespace {

struct Expected {
    parmel::JoinSettings settings;
    parmel::OptionsResult result = parmel::OptionsResult::Read;
};

bool area_is_empty(const std::string& name) {
    return name.size() >= 2 && name[1] == '(';
}

Expected reference_options(const std::vector<std::string>& arguments) {
    Expected expected;
    parmel::JoinSettings& s = expected.settings;
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument[0] != '/') {
            if (area_is_empty(s.input_name)) {
                s.input_name = argument;
            } else if (area_is_empty(s.output_name)) {
                s.output_name = argument;
            }
            continue;
        }
        char letter = argument.size() > 1 ? fuzzing::reference_upper(argument[1]) : 0;
        if (letter == 'B') s.reduce_blanks = false;
        if (letter == 'C') s.write_lf = false;
        if (letter == 'L') s.write_cr = false;
        if (letter == '?') s.help_requested = true;
        if (letter == 'J' || letter == 'X') {
            parmel::ColumnRule rule =
                letter == 'J' ? parmel::ColumnRule::JoinListed : parmel::ColumnRule::JoinUnlisted;
            if (s.column_count == 10 || (s.column_count > 0 && s.column_rule != rule)) {
                expected.result = parmel::OptionsResult::ColumnLimit;
                return expected;
            }
            s.column_rule = rule;
            s.columns[s.column_count++] = fuzzing::reference_decimal(argument.substr(2));
        }
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> arguments = fuzzing::arguments_from(input);
    parmel::JoinSettings settings;
    parmel::OptionsResult result = parmel::read_options(arguments, settings);
    Expected expected = reference_options(arguments);
    if (result != expected.result) fuzzing::finding("column-limit decision differs");
    if (result == parmel::OptionsResult::ColumnLimit) return 0;

    const parmel::JoinSettings& want = expected.settings;
    bool same =
        settings.input_name == want.input_name && settings.output_name == want.output_name &&
        settings.reduce_blanks == want.reduce_blanks && settings.write_cr == want.write_cr &&
        settings.write_lf == want.write_lf && settings.column_rule == want.column_rule &&
        settings.column_count == want.column_count &&
        settings.help_requested == want.help_requested &&
        std::equal(settings.columns.begin(), settings.columns.begin() + want.column_count,
                   want.columns.begin());
    if (!same) {
        std::string shown;
        for (const std::string& argument : arguments)
            shown += " [" + fuzzing::visible(argument) + "]";
        fuzzing::finding(
            "settings differ for" + shown + ": input " + fuzzing::visible(settings.input_name) +
            " want " + fuzzing::visible(want.input_name) + ", output " +
            fuzzing::visible(settings.output_name) + " want " + fuzzing::visible(want.output_name));
    }
    return 0;
}
