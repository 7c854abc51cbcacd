// SPDX-License-Identifier: BSD-2-Clause
// The survey report: location lines with their repeat counts, and the console listing. A name's
// places are read one after the other, each compared with the one before it, so that a name of
// any size is reported without holding it.
#include "report.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "build_features.h"
#include "run_messages.h"

namespace korvel {

namespace {

RunEnd survey_write_failed(SurveyReport& report) {
    return could_not(report.services, Trouble::write_output, report.survey_path);
}

// A line end and the entry's location: file-name field and line-number field.
bool write_location(SurveyReport& report, std::string_view entry) {
    if (!report.survey_file.write("\n")) return false;
    std::string_view location = entry.substr(0, entry.find(file_number_mark));
    return location.size() <= location_column ||
           report.survey_file.write(location.substr(location_column));
}

// " (n) name" for a place where the spelling stands more than once, else six blanks and name:
// " (%2d) %s" and "      %s", formatted by hand as every place of a large name has one.
bool write_count_and_name(SurveyReport& report, int64_t location_count, std::string_view entry) {
    std::string_view name = c_text(entry).substr(0, static_cast<size_t>(span_to_blank(entry)));
    if (location_count <= 1)
        return report.survey_file.write("      ") && report.survey_file.write(name);
    char digits[24];
    size_t count = 0;
    for (uint64_t value = static_cast<uint64_t>(location_count); value != 0; value /= 10) {
        digits[count++] = static_cast<char>('0' + value % 10);
    }
    char part[32] = " (";
    size_t length = 2;
    if (count < 2) part[length++] = ' ';
    while (count > 0) part[length++] = digits[--count];
    part[length++] = ')';
    part[length++] = ' ';
    return report.survey_file.write(std::string_view(part, length)) &&
           report.survey_file.write(name);
}

void show_spelling(SurveyReport& report, int64_t spelling_count, std::string_view entry) {
    page_count_line(report.services, report.pager);
    std::string_view name = c_text(entry).substr(0, name_columns);
    report.services.standard_output().print("\n%11lld|%.*s", static_cast<long long>(spelling_count),
                                            static_cast<int>(name.size()), name.data());
}

}  // namespace

RunEnd write_survey_header(SurveyReport& report) {
    if (!report.survey_file.write(survey_header)) return survey_write_failed(report);
    return std::nullopt;
}

RunEnd report_discrepant_name(SurveyReport& report, NamePlaces& places) {
    std::optional<std::string_view> before = next_place(places);
    if (!before) return std::nullopt;
    int64_t location_count = 1;
    int64_t spelling_count = 1;
    bool first_location = true;
    while (std::optional<std::string_view> entry = next_place(places)) {
        if (first_location) {
            if (!write_location(report, *before)) return survey_write_failed(report);
            if (ci_options_built && report.forms) {
                report.forms->start_name();
                report.forms->add_place(*before);
            }
        }
        first_location = false;
        if (ci_options_built && report.forms) report.forms->add_place(*entry);
        if (place_text(*entry) == place_text(*before)) {
            ++location_count;
        } else {
            if (!write_count_and_name(report, location_count, *before) ||
                !write_location(report, *entry)) {
                return survey_write_failed(report);
            }
            location_count = 1;
        }
        if (same_name_columns(*entry, *before)) {
            ++spelling_count;
        } else {
            if (report.console_listing) {
                if (!report.listing_header_shown) {
                    report.services.standard_output().write("\nOccurrences|Name________");
                    report.listing_header_shown = true;
                }
                show_spelling(report, spelling_count, *before);
            }
            spelling_count = 1;
        }
        before = entry;
    }
    if (first_location) return std::nullopt;  // a single place is no discrepancy
    if (ci_options_built && report.forms) report.forms->end_name();
    if (report.console_listing) show_spelling(report, spelling_count, *before);
    if (!write_count_and_name(report, location_count, *before)) return survey_write_failed(report);
    return std::nullopt;
}

RunEnd end_report(SurveyReport& report, int32_t discrepancy_count) {
    bool written = report.survey_file.write("\n");
    if (!report.survey_file.close() || !written) return survey_write_failed(report);
    report.services.standard_output().print("\n-- Discrepancies found: %ld. --",
                                            static_cast<long>(discrepancy_count));
    return std::nullopt;
}

}  // namespace korvel
