// The name filter in a build without it (KORVEL_NAME_FILTER OFF, as the DOS build, whose segment
// has no room for it): /I and /K are refused before the run starts, so that no name is ever
// passed over or judged by the conventions.
#include "name_filter.h"

namespace korvel {

bool passed_over(const NameFilter&, std::string_view) {
    return false;
}

void note_spelling(SpellingWatch&, std::string_view) {}

RunEnd prepare_name_filter(dos::Services& services, const RunSettings& settings, NameFilter&) {
    if (settings.ignore_path.empty() && !settings.conventions) return std::nullopt;
    services.standard_output().write("\n** /I and /K are not in this build of KORVEL **");
    return 1;
}

}  // namespace korvel
