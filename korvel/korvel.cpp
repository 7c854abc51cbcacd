// SPDX-License-Identifier: BSD-2-Clause
// The main routine of KORVEL: it owns the run's state, hands each stage what it needs, and runs
// the two loops of the run: every selected file scanned, every discrepant name reported.
#include "korvel.h"

#include <memory>
#include <string>
#include <utility>

#include "analysis.h"
#include "build_features.h"
#include "name_filter.h"
#include "options.h"
#include "pager.h"
#if KORVEL_READ_AHEAD
#include "read_ahead.h"
#endif
#include "report.h"
#include "report_forms.h"
#include "run_messages.h"
#include "scanner.h"
#include "selection.h"
#include "sort_step.h"
#include "two_pass.h"
#include "work_files.h"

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
    NameFilter filter;
    std::unique_ptr<ReportForms> forms;  // with /E, /J or /B
};

// Opens and scans every file the selection finds; a file that cannot be opened is reported
// and passed over.
RunEnd scan_selected_files(dos::Services& services, KorvelRun& run,
                           const SearchArguments& arguments) {
    Selection selection = start_selection(arguments);
    while (std::optional<SelectedFile> found =
               next_selected_file(services, run.settings, selection)) {
        std::unique_ptr<dos::Stream> stream = open_selected_file(selection, *found);
        if (!stream) {
            run.totals.source_failed = true;
            could_not(services, Trouble::open_input, found->shown_name);
            continue;
        }
        std::string record_field;
        if (ci_options_built && run.forms && run.forms->numbers_files()) {
            record_field =
                run.forms->record_field(found->shown_name, selected_host_path(selection, *found));
        }
        SourceFile source{*stream, found->shown_name, found->entry.size, found->default_extension,
                          record_field};
        if (!scan_source_file(services, run.pager, run.settings, source, *run.files.work_file,
                              run.totals)) {
            return work_file_write_failed(services, run.files.work_path);
        }
    }
    if (selection.source_missed) run.totals.source_failed = true;
    return finish_scanning(services, run.pager, run.totals, run.files);
}

// Reports every discrepant name the analysis of the sorted work file offers, then the count.
RunEnd report_discrepant_names(dos::Services& services, KorvelRun& run, int32_t& discrepancies) {
    const RunSettings& settings = run.settings;
    SurveyReport report{services, run.pager, *run.files.survey_file, run.files.survey_path,
                        settings.console_listing && !settings.editor_lines};
    if (ci_options_built) report.forms = run.forms.get();
    if (RunEnd end = write_survey_header(report)) return end;
    Analysis analysis{services, *run.files.sorted_file, run.table, run.files,
                      run.settings.unlimited};
    if (ci_options_built) analysis.filter = std::move(run.filter);
#if KORVEL_READ_AHEAD
    // Declared after the analysis, so that its thread has stopped before the analysis goes.
    ReadAhead ahead;
    if (!run.files.sorted_file->text() && ahead.start(services, run.files.sorted_path))
        analysis.reader.ahead = &ahead;
#endif
    while (next_discrepant_name(analysis)) {
        if (RunEnd end = report_discrepant_name(report, analysis.name)) return end;
    }
    if (analysis.end) return analysis.end;
    discrepancies = analysis.discrepancy_count;
    if (ci_options_built && run.forms) run.forms->show_editor_lines(services);
    return end_report(report, discrepancies);
}

// Refuses the run before it starts: an option without its value, an /I file that cannot be
// read, a report form that the build leaves out.
RunEnd check_run_settings(dos::Services& services, KorvelRun& run) {
    if (run.settings.unbuilt_option != '\0') {
        services.standard_output().print("\n** Option /%c is not in this build of KORVEL **",
                                         run.settings.unbuilt_option);
        return 1;
    }
    if (run.settings.missing_value != '\0') {
        services.standard_output().print("\n** Option /%c needs a value **",
                                         run.settings.missing_value);
        return 1;
    }
    if (RunEnd end = make_report_forms(services, run.settings, run.forms)) return end;
    return prepare_name_filter(services, run.settings, run.filter);
}

}  // namespace

int run_korvel(dos::Services& services, std::span<const std::string> arguments) {
    auto run = std::make_unique<KorvelRun>();
    SearchArguments searched = search_arguments(services, arguments);
    switch (read_options(searched.searched(), run->settings)) {
        case OptionOutcome::list_exclusions:
            print_excluded_extensions(services.standard_output());
            return 0;
        case OptionOutcome::show_help:
            dos::print_packed_help(packed_help, services.standard_output());
            return 0;
        case OptionOutcome::carry_on:
            break;
    }

    if (RunEnd end = check_run_settings(services, *run)) return *end;

    std::string directory = work_directory(services, run->settings.work_directory);
    bool two_pass = two_pass_built && run->settings.two_pass;
    if (RunEnd end = create_work_files(services, directory, run->files, !two_pass)) return *end;
    run->pager.page_length = console_page_length(services);
    if (two_pass) {
        TwoPassRun passes{services,   run->settings,    searched,   run->files,
                          run->pager, run->forms.get(), run->filter};
        return run_two_pass(passes);
    }

    if (RunEnd end = scan_selected_files(services, *run, searched)) return *end;
    const RunSettings& settings = run->settings;
    if (run->totals.files_read == 0) {
        bool failed = (ci_options_built && run->forms && !run->forms->write_files(services)) ||
                      run->totals.source_failed;
        return end_run(services, run->files, 0, failed, settings.test_status);
    }

    if (RunEnd end = sort_work_file(services, run->files)) return *end;
    int32_t discrepancy_count = 0;
    if (RunEnd end = report_discrepant_names(services, *run, discrepancy_count)) return *end;
    bool failed = (ci_options_built && run->forms && !run->forms->write_files(services)) ||
                  run->totals.source_failed;
    return end_run(services, run->files, discrepancy_count, failed, settings.test_status);
}

}  // namespace korvel
