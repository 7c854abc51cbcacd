// The discrepancy analysis: one pass over the sorted work file with one name's lines in memory.
#include "analysis.h"

#include <cstring>
#include <new>
#include <utility>

namespace korvel {

namespace {

// The line from column 32 on; a line too short to have an entry gives an empty one.
bool copy_entry(OccurrenceEntry& entry, std::string_view line) {
    try {
        entry.text.assign(line.size() > entry_column ? line.substr(entry_column) : "");
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool same_prefix(const std::string& first, const std::string& second, size_t columns) {
    return std::strncmp(first.c_str(), second.c_str(), columns) == 0;
}

int insufficient_memory(dos::Stream& console) {
    console.write("\n*** Insufficient memory ***");
    return 1;
}

}  // namespace

OccurrenceEntry* occurrence_slot(OccurrenceTable& table, int place, std::string_view line,
                                 dos::Stream& console) {
    if (place <= table.highest_allocated) return table.places[place].get();
    if (table.highest_allocated + 1 >= occurrence_places) {
        std::string_view shown = line.size() > entry_column ? line.substr(entry_column) : "";
        console.print("\n*** Exceeded %d max occurrences of same name: %.*s", occurrence_places,
                      static_cast<int>(std::min<size_t>(shown.size(), written_columns + 1)),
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

int16_t span_to_blank(const OccurrenceEntry& entry) {
    for (size_t position = 1; position < written_columns + 1; ++position) {
        if (position < entry.text.size() && entry.text[position] == ' ') {
            return static_cast<int16_t>(position);
        }
    }
    return static_cast<int16_t>(written_columns + 1);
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

namespace {

// Sorts a gathered name and reports it when its entries differ in the name as written.
RunEnd examine_name(OccurrenceTable& table, int count, int32_t& discrepancy_count,
                    const ReportName& report) {
    if (count < 2) return std::nullopt;
    std::span<std::unique_ptr<OccurrenceEntry>> entries(table.places.data(),
                                                        static_cast<size_t>(count));
    sort_entries(entries);
    int32_t changes = 0;
    for (size_t k = 1; k < entries.size(); ++k) {
        if (!same_prefix(entries[k - 1]->text, entries[k]->text, written_columns)) ++changes;
    }
    if (changes == 0) return std::nullopt;
    discrepancy_count += changes;
    return report(entries);
}

}  // namespace

RunEnd analyse_sorted_file(dos::Stream& sorted_file, OccurrenceTable& table,
                           int32_t& discrepancy_count, dos::Stream& console,
                           const ReportName& report) {
    std::string line;
    std::string previous;
    int count = 0;
    for (;;) {
        int c = sorted_file.get();
        if (c < 0) return examine_name(table, count, discrepancy_count, report);
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        if (!same_prefix(line, previous, folded_columns)) {
            if (RunEnd end = examine_name(table, count, discrepancy_count, report)) return end;
            count = 0;
        }
        OccurrenceEntry* entry = occurrence_slot(table, count, line, console);
        if (entry == nullptr) return 1;
        if (!copy_entry(*entry, line)) return insufficient_memory(console);
        ++count;
        std::swap(line, previous);
        line.clear();
    }
}

}  // namespace korvel
