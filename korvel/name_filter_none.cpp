// SPDX-License-Identifier: BSD-2-Clause
// The name filter in a build without it (KORVEL_CI_OPTIONS OFF, as the DOS build): /I and /K are
// refused before the run starts, so that no name is ever passed over or judged by the
// conventions.
#include "name_filter.h"

namespace korvel {

bool passed_over(const NameFilter&, std::string_view) {
    return false;
}

void note_spelling(SpellingWatch&, std::string_view) {}

RunEnd prepare_name_filter(dos::Services&, const RunSettings&, NameFilter&) {
    return std::nullopt;
}

}  // namespace korvel
