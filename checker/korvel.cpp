// The main routine of KORVEL: it owns the run's state and hands each stage what it needs.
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
    int32_t discrepancy_count = 0;
};

}  // namespace

int run_korvel(dos::Services& services, std::span<const std::string> arguments) {
    dos::Stream& console = services.standard_output();
    auto run = std::make_unique<KorvelRun>();
    switch (read_options(arguments, run->settings)) {
        case OptionOutcome::list_exclusions:
            print_excluded_extensions(console);
            return 0;
        case OptionOutcome::show_help:
            dos::print_packed_help(packed_help, console);
            return 0;
        case OptionOutcome::carry_on:
            break;
    }

    std::string directory = work_directory(services, run->settings.work_directory);
    if (RunEnd end = create_work_files(services, directory, run->files)) return *end;
    run->pager.page_length = console_page_length(services);

    bool scanned = select_source_files(
        services, run->settings, arguments,
        [&run, &services](SourceFile& source) {
            return scan_source_file(services, run->pager, run->settings, source,
                                    *run->files.work_file, run->totals);
        },
        run->totals.source_failed);
    if (!scanned) return work_file_write_failed(services, run->files.work_path);
    if (RunEnd end = finish_scanning(services, run->pager, run->totals, run->files)) return *end;
    if (run->totals.files_read == 0) {
        return end_run(services, run->files, 0, run->totals.source_failed);
    }

    if (RunEnd end = sort_work_file(services, run->files)) return *end;
    SurveyReport report{services, run->pager, *run->files.survey_file, run->files.survey_path,
                        run->settings.console_listing};
    if (RunEnd end = write_survey_header(report)) return *end;
    RunEnd end = analyse_sorted_file(
        *run->files.sorted_file, run->table, run->discrepancy_count, console,
        [&report](Entries entries) { return report_discrepant_name(report, entries); });
    if (end) return *end;
    if (RunEnd failed = sorted_file_read_error(services, run->files)) return *failed;
    if (RunEnd failed = end_report(report, run->discrepancy_count)) return *failed;
    return end_run(services, run->files, run->discrepancy_count, run->totals.source_failed);
}

}  // namespace korvel
