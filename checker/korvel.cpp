// SPDX-License-Identifier: BSD-2-Clause
// The main routine of KORVEL: it owns the run's state, hands each stage what it needs, and runs
// the two loops of the run: every selected file scanned, every discrepant name reported.
#include "korvel.h"

#include <memory>

#include "analysis.h"
#include "options.h"
#include "pager.h"
#include "report.h"
#include "scanner.h"
#include "selection.h"
#include "sort_step.h"

namespace korvel {

namespace {

// Everything the run keeps from stage to stage; on the heap, as its occurrence table alone holds
// 7500 pointers.
struct KorvelRun {
    RunSettings settings;
    WorkFiles files;
    Pager pager;
    ScanTotals totals;
    OccurrenceTable table;
};

// Opens and scans every file the selection finds; a file that cannot be opened is reported
// and passed over.
RunEnd scan_selected_files(dos::Services& services, KorvelRun& run,
                           std::span<const std::string> arguments) {
    Selection selection = start_selection(arguments);
    while (std::optional<SelectedFile> found =
               next_selected_file(services, run.settings, selection)) {
        std::unique_ptr<dos::Stream> stream = services.open(found->open_path, "rb");
        if (!stream) {
            services.standard_output().print("\n** Could not open input file %s **",
                                             found->shown_name.c_str());
            services.explain_failure();
            run.totals.source_failed = true;
            continue;
        }
        SourceFile source{*stream, found->shown_name, found->size, found->default_extension};
        if (!scan_source_file(services, run.pager, run.settings, source, *run.files.work_file,
                              run.totals)) {
            return work_file_write_failed(services, run.files.work_path);
        }
    }
    if (selection.directory_failed) run.totals.source_failed = true;
    return finish_scanning(services, run.pager, run.totals, run.files);
}

// Reports every discrepant name the analysis of the sorted work file offers, then the count.
RunEnd report_discrepant_names(dos::Services& services, KorvelRun& run, int32_t& discrepancies) {
    SurveyReport report{services, run.pager, *run.files.survey_file, run.files.survey_path,
                        run.settings.console_listing};
    if (RunEnd end = write_survey_header(report)) return end;
    Analysis analysis{services, *run.files.sorted_file, run.table, run.files,
                      run.settings.unlimited};
    while (next_discrepant_name(analysis)) {
        if (RunEnd end = report_discrepant_name(report, analysis.name)) return end;
        if (analysis.name.spilled.end) return analysis.name.spilled.end;
    }
    if (analysis.end) return analysis.end;
    if (RunEnd end = sorted_read_error(services, *run.files.sorted_file, run.files.sorted_path)) {
        return end;
    }
    discrepancies = analysis.discrepancy_count;
    return end_report(report, discrepancies);
}

}  // namespace

int run_korvel(dos::Services& services, std::span<const std::string> arguments) {
    auto run = std::make_unique<KorvelRun>();
    switch (read_options(arguments, run->settings)) {
        case OptionOutcome::list_exclusions:
            print_excluded_extensions(services.standard_output());
            return 0;
        case OptionOutcome::show_help:
            dos::print_packed_help(packed_help, services.standard_output());
            return 0;
        case OptionOutcome::carry_on:
            break;
    }

    std::string directory = work_directory(services, run->settings.work_directory);
    if (RunEnd end = create_work_files(services, directory, run->files)) return *end;
    run->pager.page_length = console_page_length(services);

    if (RunEnd end = scan_selected_files(services, *run, arguments)) return *end;
    if (run->totals.files_read == 0) {
        return end_run(services, run->files, 0, run->totals.source_failed);
    }

    if (RunEnd end = sort_work_file(services, run->files)) return *end;
    int32_t discrepancy_count = 0;
    if (RunEnd end = report_discrepant_names(services, *run, discrepancy_count)) return *end;
    return end_run(services, run->files, discrepancy_count, run->totals.source_failed);
}

int end_run(dos::Services& services, WorkFiles& files, int32_t discrepancy_count,
            bool source_failed) {
    if (discrepancy_count > 0) {
        services.standard_output().print("\n-- Full survey is in file %s --",
                                         files.survey_path.c_str());
    } else {
        files.survey_file.reset();
        services.remove(files.survey_path);
    }
    files.sorted_file.reset();
    services.remove(files.work_path);
    services.remove(files.sorted_path);
    return source_failed ? 1 : 0;
}

}  // namespace korvel
