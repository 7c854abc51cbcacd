// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's survey report and console listing: every place of a discrepant name in the survey
// file, every spelling with its count on the console.
#pragma once

#include <cstdint>
#include <string_view>

#include "analysis.h"
#include "dos.h"
#include "pager.h"
#include "report_forms.h"
#include "run_messages.h"

namespace korvel {

// The survey file's three header lines; no line end follows the last one.
inline constexpr std::string_view survey_header =
    "      <<< KORVEL Survey >>>\n"
    "                   #Occ.\n"
    "---<File>---  Line if>1 -<Name>-";

struct SurveyReport {
    dos::Services& services;
    Pager& pager;
    dos::Stream& survey_file;
    std::string_view survey_path;
    bool console_listing = true;
    bool listing_header_shown = false;
    ReportForms* forms = nullptr;  // with /E, /J or /B: every reported name's places go there too
};

RunEnd write_survey_header(SurveyReport& report);

// The location lines of one discrepant name and, with the listing on, its spelling lines,
// reading its places in sorted order to the last.
RunEnd report_discrepant_name(SurveyReport& report, NamePlaces& places);

// Ends and closes the survey file and shows the number of discrepancies.
RunEnd end_report(SurveyReport& report, int32_t discrepancy_count);

}  // namespace korvel
