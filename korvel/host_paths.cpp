// SPDX-License-Identifier: BSD-2-Clause
// The arguments that name a path of the host's own, turned into the patterns the searches
// take.
#include "selection.h"

namespace korvel {

SearchArguments search_arguments(dos::Services& services, std::span<const std::string> arguments) {
    SearchArguments result{arguments, {}};
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument.empty() || argument[0] != '/') continue;
        std::optional<std::string> host = services.host_search_pattern(argument);
        if (!host) continue;
        if (result.host_forms.empty()) result.host_forms.assign(arguments.begin(), arguments.end());
        result.host_forms[index] = std::move(*host);
    }
    return result;
}

}  // namespace korvel
