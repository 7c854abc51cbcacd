// SPDX-License-Identifier: BSD-2-Clause
// The report forms beside the survey: editor lines (/E), a SARIF log (/J) and a baseline (/B),
// each made of every reported name's places as the survey reads them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dos.h"
#include "options.h"
#include "run_messages.h"

namespace korvel {

class ReportForms {
public:
    virtual ~ReportForms() = default;

    // The file field of the records of the next file read: its shown name and, where the forms
    // name each place's file, the mark and the file's number, kept with its host path.
    virtual std::string record_field(std::string_view shown_name, std::string host_path) = 0;
    // Whether record_field() wants the host path.
    virtual bool numbers_files() const = 0;

    // The places of one reported name, in the survey's order.
    virtual void start_name() = 0;
    virtual void add_place(std::string_view entry) = 0;
    virtual void end_name() = 0;

    // The editor lines on standard output, where asked for (before the count of discrepancies).
    virtual void show_editor_lines(dos::Services& services) = 0;
    // The SARIF log and the baseline, where asked for; false when one could not be written,
    // after its message.
    virtual bool write_files(dos::Services& services) = 0;
};

// The forms the settings ask for, or nothing when they ask for none. A build without them
// (KORVEL_REPORT_FORMS OFF, as the DOS build) refuses /E, /J and /B with a message: the status.
RunEnd make_report_forms(dos::Services& services, const RunSettings& settings,
                         std::unique_ptr<ReportForms>& forms);

}  // namespace korvel
