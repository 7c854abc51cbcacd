// KORVEL's discrepancy analysis: the sorted work file read name by name into the occurrence
// store, each name's lines put in order, and the names written in more than one way reported.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dos.h"
#include "selection.h"

namespace korvel {

// The most lines one name may have.
inline constexpr int occurrence_places = 7500;
// A NameRecord line: the folded name in its first 31 columns, the entry from column 32 on.
inline constexpr size_t folded_columns = 31;
inline constexpr size_t entry_column = 32;
// An entry: the name as written in its first 31 columns, "-" at 32, the location from 33 on.
inline constexpr size_t written_columns = 31;
inline constexpr size_t location_column = 33;

// One line of a name from column 32 to its end: the name as written, blank-padded to 31, a
// blank, "-", the file-name field and the line-number field.
struct OccurrenceEntry {
    std::string text;
};

// The store of one name's lines: entries are allocated the first time their place is needed
// and reused by every later name.
struct OccurrenceTable {
    std::array<std::unique_ptr<OccurrenceEntry>, occurrence_places> places;
    int16_t highest_allocated = -1;
};

using Entries = std::span<const std::unique_ptr<OccurrenceEntry>>;

// The entry at a place, allocating it when the place is new; nullptr when the table is full
// or memory ran out, after the message that ends the run.
OccurrenceEntry* occurrence_slot(OccurrenceTable& table, int place, std::string_view line,
                                 dos::Stream& console);

// The first position from 1 to 31 of the entry that holds a blank, else 32: the length of the
// name as written.
int16_t span_to_blank(const OccurrenceEntry& entry);

// Puts a name's entries in byte order of their texts with a diminishing-gap exchange sort of
// the pointers.
void sort_entries(std::span<std::unique_ptr<OccurrenceEntry>> entries);

// Receives a discrepant name's entries in sorted order.
using ReportName = std::function<RunEnd(Entries)>;

// Reads the sorted work file to its end, hands each discrepant name to report and counts its
// spelling changes.
RunEnd analyse_sorted_file(dos::Stream& sorted_file, OccurrenceTable& table,
                           int32_t& discrepancy_count, dos::Stream& console,
                           const ReportName& report);

}  // namespace korvel
