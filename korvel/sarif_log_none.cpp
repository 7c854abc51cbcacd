// SPDX-License-Identifier: BSD-2-Clause
// The SARIF log in a build without a JSON library (KORVEL_SARIF OFF, as the DOS build): /J is
// refused with the reason.
#include "findings.h"

namespace korvel {

RunEnd write_sarif_log(dos::Services& services, const Findings&, const std::vector<const Finding*>&,
                       const std::string& path) {
    int status = could_not(services, Trouble::write_sarif, path);
    services.tell("this build of KORVEL writes no SARIF logs");
    return status;
}

}  // namespace korvel
