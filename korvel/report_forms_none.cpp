// SPDX-License-Identifier: BSD-2-Clause
// The report forms in a build without them (KORVEL_CI_OPTIONS OFF, as the DOS build): the
// options that ask for them are refused before the run starts, so that none is ever made.
#include "report_forms.h"

namespace korvel {

RunEnd make_report_forms(dos::Services&, const RunSettings&, std::unique_ptr<ReportForms>& forms) {
    forms.reset();
    return std::nullopt;
}

}  // namespace korvel
