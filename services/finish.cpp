// SPDX-License-Identifier: BSD-2-Clause
// The end of a program's run: standard output closed, the status mapped for the exit.
#include "host_services.h"

namespace dos {

int exit_status(int status) {
    return status < 0 || status > 255 ? 255 : status;
}

int finish(Services& services, int status) {
    if (!services.standard_output().close()) {
        services.explain_failure();
        if (status == 0) status = 1;
    }
    return exit_status(status);
}

}  // namespace dos
