// The survey report: location lines with their repeat counts, and the console listing.
#include "report.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace korvel {

namespace {

// Returns 1, which ends the run, so callers hand the result straight up in place of the empty
// RunEnd that lets it go on.
RunEnd survey_write_failed(SurveyReport& report) {
    report.services.standard_output().print("\n** Could not write output file %.*s **",
                                            static_cast<int>(report.survey_path.size()),
                                            report.survey_path.data());
    report.services.explain_failure();
    return 1;
}

// A line end and the entry's location: file-name field and line-number field.
bool write_location(SurveyReport& report, const OccurrenceEntry& entry) {
    std::string_view text = entry.text;
    std::string line = "\n";
    // An entry that does not reach past location_column has no location, so the line end goes out
    // alone; substr would throw on a text shorter than that.
    if (text.size() > location_column) line += text.substr(location_column);
    return report.survey_file.write(line);
}

// " (n) name" for a place where the spelling stands more than once, else six blanks and name.
bool write_count_and_name(SurveyReport& report, int location_count, const OccurrenceEntry& entry) {
    size_t length = std::min<size_t>(span_to_blank(entry), entry.text.size());
    if (location_count > 1) {
        // The count form takes six characters up to 99, as many as the blanks below, so names line
        // up; from 100 on the name moves right.
        return report.survey_file.print(" (%2d) %.*s", location_count, static_cast<int>(length),
                                        entry.text.c_str());
    }
    return report.survey_file.print("      %.*s", static_cast<int>(length), entry.text.c_str());
}

void show_spelling(SurveyReport& report, int spelling_count, const OccurrenceEntry& entry) {
    page_count_line(report.services, report.pager);
    size_t length = std::min(written_columns, entry.text.size());
    report.services.standard_output().print("\n%11d|%.*s", spelling_count, static_cast<int>(length),
                                            entry.text.c_str());
}

bool same_text(const OccurrenceEntry& first, const OccurrenceEntry& second) {
    return std::strcmp(first.text.c_str(), second.text.c_str()) == 0;
}

// Two places of one spelling differ beyond written_columns, so they match here but not in
// same_text.
bool same_spelling(const OccurrenceEntry& first, const OccurrenceEntry& second) {
    return std::strncmp(first.text.c_str(), second.text.c_str(), written_columns) == 0;
}

}  // namespace

RunEnd write_survey_header(SurveyReport& report) {
    if (!report.survey_file.write(survey_header)) return survey_write_failed(report);
    return std::nullopt;
}

// Needs equal entries side by side and at least two of them: an empty list would wrap last, and a
// single entry would get no location. For A at place 1 twice, then B at place 2, the survey gets
// place 1 with " ( 2) A", then place 2 with a plain B; the console gets 2 for A and 1 for B.
RunEnd report_discrepant_name(SurveyReport& report, Entries entries) {
    int location_count = 1;
    int spelling_count = 1;
    size_t last = entries.size() - 1;
    for (size_t k = 1; k <= last; ++k) {
        const OccurrenceEntry& before = *entries[k - 1];
        const OccurrenceEntry& entry = *entries[k];
        if (k == 1 && !write_location(report, before)) return survey_write_failed(report);
        if (same_text(entry, before)) {
            ++location_count;
        } else {
            // The count is known only once the run of equal entries has ended, so the name follows
            // its location here, and the new run's location is written at once.
            if (!write_count_and_name(report, location_count, before) ||
                !write_location(report, entry)) {
                return survey_write_failed(report);
            }
            location_count = 1;
        }
        if (same_spelling(entry, before)) {
            ++spelling_count;
        } else {
            if (report.console_listing) {
                if (!report.listing_header_shown) {
                    report.services.standard_output().write("\nOccurrences|Name________");
                    report.listing_header_shown = true;
                }
                show_spelling(report, spelling_count, before);
            }
            spelling_count = 1;
        }
        // No later entry closes the last spelling, so it is shown here, after the count has taken
        // in this entry.
        if (k == last && report.console_listing) show_spelling(report, spelling_count, entry);
    }
    if (!write_count_and_name(report, location_count, *entries[last])) {
        return survey_write_failed(report);
    }
    return std::nullopt;
}

RunEnd end_report(SurveyReport& report, int32_t discrepancy_count) {
    bool written = report.survey_file.write("\n");
    // The close stands first in the test so that it is made even when the write failed; either
    // failure ends the run.
    if (!report.survey_file.close() || !written) return survey_write_failed(report);
    report.services.standard_output().print("\n-- Discrepancies found: %ld. --",
                                            static_cast<long>(discrepancy_count));
    return std::nullopt;
}

}  // namespace korvel
