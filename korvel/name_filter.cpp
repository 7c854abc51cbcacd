// SPDX-License-Identifier: BSD-2-Clause
// The names /I passes over and the conventions /K keeps.
#include "name_filter.h"

#include <algorithm>
#include <memory>

#include "line_reader.h"
#include "name_record.h"

namespace korvel {

namespace {

// Only a to z count against a spelling, so digits and underscores do not: MAX_2 passes, and so
// does _1.
bool all_upper_case(std::string_view spelling) {
    return std::none_of(spelling.begin(), spelling.end(),
                        [](char c) { return c >= 'a' && c <= 'z'; });
}

// Carriage returns are cut as well, because the /I file is read in binary and a CR LF line end
// leaves its CR on the line.
std::string_view trimmed(std::string_view text) {
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end + 1 - start);
}

}  // namespace

namespace {

// The first field of the list that is not below field: where it stands or would stand.
size_t field_position(const std::string& list, std::string_view field) {
    // A binary search in which low and high count fields, not bytes. With ALPHA and GAMMA in the
    // list, BETA narrows 0..2 to 0..1, then to 1..1, and the result is offset 31.
    size_t low = 0;
    size_t high = list.size() / name_columns;
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (std::string_view(list).substr(middle * name_columns, name_columns) < field) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low * name_columns;
}

}  // namespace

bool passed_over(const NameFilter& filter, std::string_view folded_field) {
    std::string_view field = folded_field.substr(0, name_columns);
    // When every listed field is lower, this is the list's size; substr() then gives an empty
    // view, which does not match a full field.
    size_t at = field_position(filter.passed_over, field);
    return std::string_view(filter.passed_over).substr(at, name_columns) == field;
}

void note_spelling(SpellingWatch& watch, std::string_view spelling) {
    if (watch.discrepant || spelling.empty() || all_upper_case(spelling)) return;
    // Only the tail after the first character is compared. getName and GetName share "etName" and
    // are kept, GETNAME is skipped above, and getname then makes the name discrepant.
    std::string_view tail = spelling.substr(1);
    if (!watch.tail_seen) {
        watch.first_tail.assign(tail);
        watch.tail_seen = true;
    } else if (tail != watch.first_tail) {
        watch.discrepant = true;
    }
}

RunEnd prepare_name_filter(dos::Services& services, const RunSettings& settings,
                           NameFilter& filter) {
    // Set before the return for an empty path, so that /K works without /I.
    filter.conventions = settings.conventions;
    const std::string& path = settings.ignore_path;
    if (path.empty()) return std::nullopt;
    std::unique_ptr<dos::Stream> file = services.open(path, "rb");
    if (!file) return could_not(services, Trouble::read_ignore, path);
    auto add = [&filter](std::string_view line) {
        std::string_view name = trimmed(line);
        if (name.empty() || name[0] == '#') return;
        // Folded, cut and padded to exactly 31 columns, as field_position() steps through the list
        // by that width and compares whole fields.
        std::string field = dos::upper(name.substr(0, std::min(name.size(), name_columns)));
        field.resize(name_columns, ' ');
        // Inserting at the position found keeps the list in byte order for the next search; a
        // repeated name merely lands beside its equal.
        filter.passed_over.insert(field_position(filter.passed_over, field), field);
    };
    LineReader reader;
    std::string_view line;
    while (read_line(*file, reader, line)) add(line);
    // A last line without a line end stays in the reader's buffer.
    add(reader.buffer);
    // read_line() ends the loop on a failed read too, so without this check a list cut short would
    // be taken as complete.
    if (file->read_failed()) return could_not(services, Trouble::read_ignore, path);
    return std::nullopt;
}

}  // namespace korvel
