// The report forms in a build without them (KORVEL_REPORT_FORMS OFF, as the DOS build, whose
// segment has no room for them): /E, /J and /B are refused before the run starts.
#include "report_forms.h"

namespace korvel {

RunEnd make_report_forms(dos::Services& services, const RunSettings& settings,
                         std::unique_ptr<ReportForms>& forms) {
    forms.reset();
    if (!settings.editor_lines && settings.sarif_path.empty() && settings.baseline_path.empty()) {
        return std::nullopt;
    }
    services.standard_output().write("\n** /E, /J and /B are not in this build of KORVEL **");
    return 1;
}

}  // namespace korvel
