// SPDX-License-Identifier: BSD-2-Clause
// The discrepancy analysis: one pass over the sorted work file with one name's lines in memory;
// with /U a name too large for memory goes through a spill file (large_name.cpp).
#include "analysis.h"

#include <algorithm>
#include <new>
#include <utility>

#include "build_features.h"
#include "run_messages.h"

namespace korvel {

namespace {

// The line's entry; false when memory ran out.
bool copy_entry(OccurrenceEntry& entry, std::string_view line) {
    return entry.assign(record_entry(line));
}

// Said on the console and, as every failed allocation is, told as the host tells reasons.
int insufficient_memory(dos::Services& services) {
    services.standard_output().write("\n*** Insufficient memory ***");
    services.tell("out of memory");
    return 1;
}

// The name as written of an entry, blank-padded to 31 columns.
std::string_view spelling_field(std::string_view entry) {
    return entry.substr(0, std::min(entry.size(), name_columns));
}

// Whether the sorted entries of a name hold two spellings that /K does not keep.
bool discrepant_by_conventions(std::span<const OccurrenceEntry> entries,
                               std::array<std::string, 2>& rooms) {
    SpellingWatch watch;
    std::string_view before;
    for (size_t k = 0; k < entries.size() && !watch.discrepant; ++k) {
        std::string_view entry = entries[k].text(rooms[k % 2]);
        if (k == 0 || !same_name_columns(before, entry))
            note_spelling(watch, spelling_field(entry));
        before = entry;
    }
    return watch.discrepant;
}

// The name being gathered leaves memory: the entries so far start its spill file.
RunEnd start_spill(Analysis& analysis) {
    if (RunEnd end = start_large_name(analysis.services, analysis.files, analysis.large)) {
        return end;
    }
#if KORVEL_SPELLING_PASSES
    hold_places(analysis.large, static_cast<size_t>(analysis.places_held), entry_bytes_held);
#endif
    for (int place = 0; place < analysis.count; ++place) {
        std::string_view text = analysis.table.places[place].text(analysis.unpacked);
        if (ci_options_built && analysis.filter.conventions)
            note_spelling(analysis.large.watch, spelling_field(text));
        if (!add_large_place(analysis.large, text, analysis.spill_line)) {
            return could_not(analysis.services, Trouble::write_work, analysis.files.spill_path);
        }
    }
    analysis.count = 0;
    analysis.entry_bytes = 0;
    return std::nullopt;
}

// Adds one line to the name being gathered.
RunEnd add_place(Analysis& analysis, std::string_view line) {
    if (analysis.unlimited && !analysis.large.spill &&
        (analysis.count >= analysis.places_held || analysis.entry_bytes > entry_bytes_held)) {
        if (RunEnd end = start_spill(analysis)) return end;
    }
    if (analysis.large.spill) {
        std::string_view entry = record_entry(line);
        if (ci_options_built && analysis.filter.conventions)
            note_spelling(analysis.large.watch, spelling_field(entry));
        if (!add_large_place(analysis.large, entry, analysis.spill_line)) {
            return could_not(analysis.services, Trouble::write_work, analysis.files.spill_path);
        }
        return std::nullopt;
    }
    OccurrenceEntry* entry =
        occurrence_slot(analysis.table, analysis.count, line, analysis.services);
    if (entry == nullptr) return 1;
    if (!copy_entry(*entry, line)) return insufficient_memory(analysis.services);
    ++analysis.count;
    analysis.entry_bytes += record_entry(line).size();
    return std::nullopt;
}

// A large name with more than one spelling is offered from its spill file.
bool examine_large_name(Analysis& analysis) {
    analysis.name.clear();
    int32_t known_changes = 0;
    analysis.end = finish_large_name(analysis.services, analysis.files, analysis.large,
                                     analysis.name.spilled, known_changes);
    if (ci_options_built && analysis.name.spilled && analysis.filter.conventions &&
        !analysis.large.watch.discrepant) {
        analysis.name.spilled->release();  // kept by the conventions: not reported
        analysis.name.clear();
        return false;
    }
    analysis.discrepancy_count += known_changes;
    return analysis.name.spilled && !analysis.end;
}

// Sorts a gathered name and offers it when its entries differ in the name as written.
bool examine_name(Analysis& analysis) {
    if (analysis.large.spill) return examine_large_name(analysis);
    if (analysis.count < 2) return false;
    std::span<OccurrenceEntry> entries(analysis.table.places.data(),
                                       static_cast<size_t>(analysis.count));
#if !KORVEL_PACKED_PLACES
    if (written_one_way(entries)) return false;
#endif
    sort_entries(entries);
    int32_t changes = 0;
    std::array<std::string, 2>& rooms = analysis.name.texts;
    std::string_view before = entries[0].text(rooms[0]);
    for (size_t k = 1; k < entries.size(); ++k) {
        std::string_view entry = entries[k].text(rooms[k % 2]);
        if (!same_name_columns(before, entry)) ++changes;
        before = entry;
    }
    if (changes == 0) return false;
    if (ci_options_built && analysis.filter.conventions &&
        !discrepant_by_conventions(entries, rooms)) {
        return false;
    }
    analysis.discrepancy_count += changes;
    analysis.name.clear();
    analysis.name.entries = entries;
    return true;
}

// The current line joins the name being gathered, unless /I passes the name over; its folded
// name is the one the next line is compared with.
bool place_line(Analysis& analysis) {
    if (!(ci_options_built && analysis.passing_over))
        analysis.end = add_place(analysis, analysis.line);
    if (analysis.end) return false;
    analysis.previous_name.assign(analysis.line.substr(0, name_columns));
    return true;
}

// A large name is done with once it has been reported: the changes its sorted copy counted are
// added, and a spill that could not be read ends the run.
void release_spilled_name(Analysis& analysis) {
    std::optional<SpilledPlaces>& spilled = analysis.name.spilled;
    if (!spilled) return;
    analysis.discrepancy_count += spilled->counted_changes();
    if (spilled->failure()) {
        analysis.end = spilled->failure();  // its files stay, as at every read error
        return;
    }
    spilled->release();
    analysis.name.clear();
}

// After the last name of the sorted work file: a read error there ends the run, every file left
// on disk. Always false: no name is left to offer.
bool end_of_sorted_file(Analysis& analysis) {
    if (!analysis.end && analysis.sorted_file.read_failed()) {
        analysis.end =
            could_not(analysis.services, Trouble::read_input, analysis.files.sorted_path);
    }
    return false;
}

}  // namespace

OccurrenceEntry* occurrence_slot(OccurrenceTable& table, int place, std::string_view line,
                                 dos::Services& services) {
    if (place <= table.highest_allocated) return &table.places[place];
    if (table.highest_allocated + 1 >= occurrence_places) {
        std::string_view shown = record_entry(line);
        services.standard_output().print(
            "\n*** Exceeded %d max occurrences of same name: %.*s", occurrence_places,
            static_cast<int>(std::min<size_t>(shown.size(), name_columns + 1)), shown.data());
        return nullptr;
    }
    ++table.highest_allocated;
    return &table.places[table.highest_allocated];
}

int16_t span_to_blank(std::string_view entry) {
    for (size_t position = 1; position < name_columns + 1; ++position) {
        if (position < entry.size() && entry[position] == ' ') {
            return static_cast<int16_t>(position);
        }
    }
    return static_cast<int16_t>(name_columns + 1);
}

int16_t span_to_blank(const OccurrenceEntry& entry) {
    std::string room;
    return span_to_blank(entry.text(room));
}

std::optional<std::string_view> next_place(NamePlaces& places) {
    if (places.spilled) return places.spilled->next();
    if (places.streamed) return places.streamed();
    if (places.next_entry == places.entries.size()) return std::nullopt;
    places.text_index ^= 1;
    return places.entries[places.next_entry++].text(places.texts[places.text_index]);
}

bool next_discrepant_name(Analysis& analysis) {
    release_spilled_name(analysis);
    if (analysis.finished) return end_of_sorted_file(analysis);
    while (!analysis.finished && !analysis.end) {
        if (analysis.line_waiting) {
            analysis.line_waiting = false;
            analysis.count = 0;
            analysis.entry_bytes = 0;
            analysis.passing_over = ci_options_built && !analysis.filter.passed_over.empty() &&
                                    passed_over(analysis.filter, analysis.line);
            if (!place_line(analysis)) return false;
            continue;
        }
        if (!read_text_line(analysis.sorted_file, analysis.reader, analysis.line)) {
            analysis.finished = true;
            return examine_name(analysis) || end_of_sorted_file(analysis);
        }
        if (!same_name_columns(analysis.line, analysis.previous_name)) {
            analysis.line_waiting = true;
            if (examine_name(analysis)) return true;
            continue;
        }
        if (!place_line(analysis)) return false;
    }
    return false;
}

}  // namespace korvel
