// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's check in two passes (/P), without work files or a sort command: the first pass
// counts every name's spellings, the second collects the places of the names written in more
// than one way, and the report is the one the sorted work file would have given.
#pragma once

#include "dos.h"
#include "name_filter.h"
#include "options.h"
#include "pager.h"
#include "report_forms.h"
#include "selection.h"
#include "work_files.h"

namespace korvel {

// What the run hands the check: the survey file is open, no work file is made.
struct TwoPassRun {
    dos::Services& services;
    const RunSettings& settings;
    const SearchArguments& arguments;
    WorkFiles& files;
    Pager& pager;
    ReportForms* forms = nullptr;
    const NameFilter& filter;
};

// Runs both passes and the report; the exit status. A build without it (KORVEL_TWO_PASS OFF,
// as the DOS build, whose segment has no room for it) refuses /P before the run starts.
int run_two_pass(TwoPassRun& run);

}  // namespace korvel
