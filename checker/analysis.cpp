// The discrepancy analysis: one pass over the sorted work file with one name's lines in memory.
#include "analysis.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace korvel {

namespace {

// Room for a NameRecord line with a long file name before a buffer must grow.
constexpr size_t line_room = 256;

// The line from column 32 on; a line too short to have an entry gives an empty one.
bool copy_entry(OccurrenceEntry& entry, std::string_view line) {
    try {
        entry.text.assign(line.size() > entry_column ? line.substr(entry_column) : "");
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The byte-string comparison of at most columns characters, which stops early at a NUL.
bool same_prefix(std::string_view first, std::string_view second, size_t columns) {
    for (size_t position = 0; position < columns; ++position) {
        char a = position < first.size() ? first[position] : '\0';
        char b = position < second.size() ? second[position] : '\0';
        if (a != b) return false;
        if (a == '\0') return true;
    }
    return true;
}

// The next line without its line end; false at the end of the file, where a last line without
// a line end is dropped.
bool read_line(dos::Stream& in, std::vector<char>& buffer, size_t& length) {
    char* out = buffer.data();
    char* limit = out + buffer.size();
    for (;;) {
        int c = in.get();
        if (c == '\n') break;
        if (c < 0) return false;
        if (out == limit) {
            size_t used = buffer.size();
            buffer.resize(used * 2);
            out = buffer.data() + used;
            limit = buffer.data() + buffer.size();
        }
        *out++ = static_cast<char>(c);
    }
    length = static_cast<size_t>(out - buffer.data());
    return true;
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
    // The current line and the one before it, in buffers that only grow.
    std::vector<char> line(line_room);
    std::vector<char> previous(line_room);
    size_t previous_length = 0;
    int count = 0;
    for (;;) {
        size_t length = 0;
        if (!read_line(sorted_file, line, length)) {
            return examine_name(table, count, discrepancy_count, report);
        }
        std::string_view text(line.data(), length);
        if (!same_prefix(text, std::string_view(previous.data(), previous_length),
                         folded_columns)) {
            if (RunEnd end = examine_name(table, count, discrepancy_count, report)) return end;
            count = 0;
        }
        OccurrenceEntry* entry = occurrence_slot(table, count, text, console);
        if (entry == nullptr) return 1;
        if (!copy_entry(*entry, text)) return insufficient_memory(console);
        ++count;
        line.swap(previous);
        previous_length = length;
    }
}

}  // namespace korvel
