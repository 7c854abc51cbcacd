// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's option pass on any argument list against a reference of its rules: every setting,
// the extra exclusions up to their NUL, and whether the run goes on, lists or shows the help.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "option_reference.h"
#include "options.h"

namespace {

struct Expected {
    korvel::RunSettings settings;
    std::string exclusions;  // the slots up to the list's NUL
    korvel::OptionOutcome outcome = korvel::OptionOutcome::carry_on;
};

// The /X value into 3-character slots: a comma opens a slot of blanks, a slot keeps its first
// three characters, and a NUL ends the list right after the letters of the last slot.
std::string reference_exclusions(std::string_view value) {
    std::string slots(3 * (value.size() + 2) + 4, '?');
    slots.replace(0, 3, std::string("\0  ", 3));
    size_t slot = 0;
    size_t letters = 0;
    for (char c : value) {
        if (c == ',') {
            slot += 3;
            slots.replace(slot, 4, std::string("   \0", 4));
            letters = 0;
        } else if (letters < 3) {
            slots[slot + letters++] = fuzzing::reference_upper(c);
        }
    }
    slots[slot + letters] = '\0';
    return slots.substr(0, slots.find('\0'));
}

Expected reference_options(const std::vector<std::string>& arguments) {
    Expected expected;
    korvel::RunSettings& s = expected.settings;
    for (const std::string& argument : arguments) {
        if (argument.size() < 2 || argument[0] != '/') continue;
        std::string value = argument.substr(2);
        char letter = fuzzing::reference_upper(argument[1]);
        if (letter == '?') s.help = true;
        if (letter == 'A') {
            if (!value.empty() && value[0] == '!') {
                expected.outcome = korvel::OptionOutcome::list_exclusions;
                return expected;
            }
            s.allow_all = true;
        }
        if (letter == 'C') s.comments = true;
        if (letter == 'F') s.per_file_count = true;
        if (letter == 'M') s.minimum_name_length = fuzzing::reference_decimal(value);
        if (letter == 'N') s.console_listing = false;
        if (letter == 'Q') s.quotes = true;
        if (letter == 'S') s.subdirectories = true;
        if (letter == 'U') s.unlimited = true;
        if (letter == 'S') s.subdirectories = true;
        if (letter == 'U') s.unlimited = true;
        if (letter == 'W') s.work_directory = value.size() == 1 ? value + ":" : value;
        if (letter == 'X') expected.exclusions = reference_exclusions(value);
    }
    if (s.help || arguments.empty()) expected.outcome = korvel::OptionOutcome::show_help;
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> arguments = fuzzing::arguments_from(input);
    korvel::RunSettings settings;
    korvel::OptionOutcome outcome = korvel::read_options(arguments, settings);
    Expected expected = reference_options(arguments);

    const korvel::RunSettings& want = expected.settings;
    std::string exclusions =
        settings.extra_exclusions.substr(0, settings.extra_exclusions.find('\0'));
    if (settings.extra_exclusions.find('\0') == std::string::npos) {
        fuzzing::finding("the extra exclusions have no NUL");
    }
    if (outcome == korvel::OptionOutcome::list_exclusions) {
        // The pass stops at /A!; what it set before is of no further use.
        if (expected.outcome != outcome) fuzzing::finding("listing without /A!");
        return 0;
    }
    bool same =
        outcome == expected.outcome && settings.minimum_name_length == want.minimum_name_length &&
        settings.allow_all == want.allow_all && settings.comments == want.comments &&
        settings.quotes == want.quotes && settings.console_listing == want.console_listing &&
        settings.per_file_count == want.per_file_count && settings.help == want.help &&
        settings.subdirectories == want.subdirectories && settings.unlimited == want.unlimited &&
        settings.subdirectories == want.subdirectories && settings.unlimited == want.unlimited &&
        settings.work_directory == want.work_directory && exclusions == expected.exclusions;
    if (!same) {
        std::string shown;
        for (const std::string& argument : arguments)
            shown += " [" + fuzzing::visible(argument) + "]";
        fuzzing::finding("settings differ for" + shown + ": exclusions " +
                         fuzzing::visible(exclusions) + " want " +
                         fuzzing::visible(expected.exclusions) + ", /M " +
                         std::to_string(settings.minimum_name_length) + " want " +
                         std::to_string(want.minimum_name_length) + ", /W " +
                         fuzzing::visible(settings.work_directory) + " want " +
                         fuzzing::visible(want.work_directory));
    }
    return 0;
}
