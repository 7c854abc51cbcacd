// SPDX-License-Identifier: BSD-2-Clause
// Which names written in more than one way KORVEL reports: none that /I passes over, and with
// /K only those whose spellings differ beyond the conventions of C and C++ code.
#pragma once

#include <string>
#include <string_view>

#include "dos.h"
#include "options.h"
#include "run_messages.h"

namespace korvel {

struct NameFilter {
    // /I: folded names, each blank-padded to 31 columns as the work file's first field, back to
    // back in byte order.
    std::string passed_over;
    bool conventions = false;  // /K
};

// Whether the name with this folded-name field (its first 31 columns) is passed over.
bool passed_over(const NameFilter& filter, std::string_view folded_field);

// A name's spellings as /K sees them: two spellings are kept when one is all upper case (a
// macro or constant beside a function) or when they differ only in the case of their first
// letter (a type beside a variable); the name is discrepant when two differ otherwise, that is
// when spellings not all upper case differ after their first character.
struct SpellingWatch {
    std::string first_tail;  // of the first spelling seen that is not all upper case
    bool tail_seen = false;
    bool discrepant = false;
};

// Notes one spelling (the name as written, its padding blanks included or not, alike for all).
void note_spelling(SpellingWatch& watch, std::string_view spelling);

// The filter the settings ask for: /K, and the names of the /I file, one a line, compared
// without regard to case in their first 31 characters (blank lines and lines beginning with "#"
// passed over). A file that cannot be opened or read gives "\n** Could not read ignore file %s
// **" and status 1. A build without the filter (KORVEL_NAME_FILTER OFF, as the DOS build)
// refuses /I and /K with a message, so that nothing else here is asked of it.
RunEnd prepare_name_filter(dos::Services& services, const RunSettings& settings,
                           NameFilter& filter);

}  // namespace korvel
