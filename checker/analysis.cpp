// SPDX-License-Identifier: BSD-2-Clause
// The discrepancy analysis: one pass over the sorted work file with one name's lines in memory;
// with /U a name too large for memory goes through a spill file (large_name.cpp).
#include "analysis.h"

#include <cstring>
#include <new>
#include <utility>

namespace korvel {

namespace {

// The line's entry; false when memory ran out.
bool copy_entry(OccurrenceEntry& entry, std::string_view line) {
    try {
        entry.text.assign(record_entry(line));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int insufficient_memory(dos::Stream& console) {
    console.write("\n*** Insufficient memory ***");
    return 1;
}

// The name being gathered leaves memory: the entries so far start its spill file.
RunEnd start_spill(Analysis& analysis) {
    if (RunEnd end = start_large_name(analysis.services, analysis.files, analysis.large)) {
        return end;
    }
    for (int place = 0; place < analysis.count; ++place) {
        if (!add_large_place(analysis.large, analysis.table.places[place]->text,
                             analysis.spill_line)) {
            return spill_write_failed(analysis.services, analysis.files);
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
        if (!add_large_place(analysis.large, record_entry(line), analysis.spill_line)) {
            return spill_write_failed(analysis.services, analysis.files);
        }
        return std::nullopt;
    }
    dos::Stream& console = analysis.services.standard_output();
    OccurrenceEntry* entry = occurrence_slot(analysis.table, analysis.count, line, console);
    if (entry == nullptr) return 1;
    if (!copy_entry(*entry, line)) return insufficient_memory(console);
    ++analysis.count;
    analysis.entry_bytes += entry->text.size();
    return std::nullopt;
}

// A large name with more than one spelling is offered from its spill file.
bool examine_large_name(Analysis& analysis) {
    bool offered = false;
    analysis.name = NamePlaces{};
    analysis.end = finish_large_name(analysis.services, analysis.files, analysis.large,
                                     analysis.name.spilled, analysis.discrepancy_count, offered);
    return offered && !analysis.end;
}

// Sorts a gathered name and offers it when its entries differ in the name as written.
bool examine_name(Analysis& analysis) {
    if (analysis.large.spill) return examine_large_name(analysis);
    if (analysis.count < 2) return false;
    std::span<std::unique_ptr<OccurrenceEntry>> entries(analysis.table.places.data(),
                                                        static_cast<size_t>(analysis.count));
    sort_entries(entries);
    int32_t changes = 0;
    for (size_t k = 1; k < entries.size(); ++k) {
        if (!same_name_columns(entries[k - 1]->text, entries[k]->text)) ++changes;
    }
    if (changes == 0) return false;
    analysis.discrepancy_count += changes;
    analysis.name = NamePlaces{};
    analysis.name.entries = entries;
    return true;
}

// The current line joins the name being gathered; its folded name is the one the next line is
// compared with.
bool place_line(Analysis& analysis) {
    analysis.end = add_place(analysis, analysis.line);
    if (analysis.end) return false;
    analysis.previous_name.assign(analysis.line.substr(0, name_columns));
    return true;
}

// A large name is done with once it has been reported.
void release_spilled_name(Analysis& analysis) {
    if (analysis.name.spilled.services == nullptr) return;
    release_large_name(analysis.name.spilled);
    analysis.name = NamePlaces{};
}

}  // namespace

OccurrenceEntry* occurrence_slot(OccurrenceTable& table, int place, std::string_view line,
                                 dos::Stream& console) {
    if (place <= table.highest_allocated) return table.places[place].get();
    if (table.highest_allocated + 1 >= occurrence_places) {
        std::string_view shown = record_entry(line);
        console.print("\n*** Exceeded %d max occurrences of same name: %.*s", occurrence_places,
                      static_cast<int>(std::min<size_t>(shown.size(), name_columns + 1)),
                      shown.data());
        return nullptr;
    }
    auto entry = std::unique_ptr<OccurrenceEntry>(new (std::nothrow) OccurrenceEntry);
    if (!entry) {
        insufficient_memory(console);
        return nullptr;
    }
    ++table.highest_allocated;
    table.places[table.highest_allocated] = std::move(entry);
    return table.places[table.highest_allocated].get();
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
    return span_to_blank(std::string_view(entry.text));
}

void sort_entries(std::span<std::unique_ptr<OccurrenceEntry>> entries) {
    size_t count = entries.size();
    size_t gap = count;
    bool swapped = false;
    while (swapped || gap > 1) {
        gap = (gap / 2) | 1;
        swapped = false;
        for (size_t i = 0; i + gap < count; ++i) {
            if (std::strcmp(entries[i]->text.c_str(), entries[i + gap]->text.c_str()) > 0) {
                std::swap(entries[i], entries[i + gap]);
                swapped = true;
            }
        }
    }
}

std::optional<std::string_view> next_place(NamePlaces& places) {
    if (places.spilled.services != nullptr) return next_spilled_place(places.spilled);
    if (places.next_entry == places.entries.size()) return std::nullopt;
    return std::string_view(places.entries[places.next_entry++]->text);
}

bool next_discrepant_name(Analysis& analysis) {
    release_spilled_name(analysis);
    while (!analysis.finished && !analysis.end) {
        if (analysis.line_waiting) {
            analysis.line_waiting = false;
            analysis.count = 0;
            analysis.entry_bytes = 0;
            if (!place_line(analysis)) return false;
            continue;
        }
        if (!read_line(analysis.sorted_file, analysis.reader, analysis.line)) {
            analysis.finished = true;
            return examine_name(analysis);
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
