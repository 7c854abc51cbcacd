// SPDX-License-Identifier: BSD-2-Clause
// A build for a host without paths of its own beside the DOS ones (KORVEL_HOST_PATHS OFF, as
// the DOS build): every argument that begins with "/" is an option.
#include "selection.h"

namespace korvel {

SearchArguments search_arguments(dos::Services&, std::span<const std::string> arguments) {
    return {arguments, {}};
}

}  // namespace korvel
