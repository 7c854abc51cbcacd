// SPDX-License-Identifier: BSD-2-Clause
// A build without the check in two passes: /P is refused by the option pass, so that the run
// never comes here.
#include "two_pass.h"

namespace korvel {

int run_two_pass(TwoPassRun&) {
    return 1;
}

}  // namespace korvel
