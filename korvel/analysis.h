// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's discrepancy analysis: the sorted work file read name by name into the occurrence
// store, each name's lines put in order, and the names written in more than one way offered
// one at a time, with their places in sorted order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "large_name.h"
#include "name_filter.h"
#include "name_record.h"
#include "work_files.h"

namespace korvel {

// The most lines one name may have, and with /U the most that are held in memory.
inline constexpr int occurrence_places = 7500;
// With /U, a name whose entries take more bytes than this leaves memory too (long paths).
inline constexpr size_t entry_bytes_held = size_t{4} * 1024 * 1024;

// One line of a name from column 32 to its end: the name as written, blank-padded to 31, a
// blank, "-", the file-name field and the line-number field. A DOS build (KORVEL_PACKED_PLACES)
// holds it packed, each run of blanks (the fields' padding) in two bytes, in a block that grows
// when a later name needs it: about 36 bytes a place instead of 88 as a string, so that 7500
// places fit in the conventional memory of a DOS machine with the command processor and SORT
// beside them (places_packed.cpp); other builds hold the string (places_plain.cpp).
class OccurrenceEntry {
public:
    OccurrenceEntry() = default;
    explicit OccurrenceEntry(std::string_view text) { assign(text); }

    // False when memory ran out.
    bool assign(std::string_view text);
    // The text: the entry's own, or unpacked into room; valid until either changes.
    std::string_view text(std::string& room) const;
    // The bytes of the texts compared as C strings compare them: up to the first NUL.
    friend int compare_texts(const OccurrenceEntry& first, const OccurrenceEntry& second);

private:
#if KORVEL_PACKED_PLACES
    // The room for the packed text (two bytes), its size (two bytes), the packed text.
    std::unique_ptr<uint8_t[]> block_;
#else
    std::string text_;
#endif
};

// The store of one name's lines: entries are allocated the first time their place is needed
// and reused by every later name.
struct OccurrenceTable {
    std::array<OccurrenceEntry, occurrence_places> places;
    int16_t highest_allocated = -1;
};

using Entries = std::span<const OccurrenceEntry>;

// The entry at a place; nullptr when the table is full, after the message that ends the run.
OccurrenceEntry* occurrence_slot(OccurrenceTable& table, int place, std::string_view line,
                                 dos::Services& services);

// The first position from 1 to 31 of the entry that holds a blank, else 32: the length of the
// name as written.
int16_t span_to_blank(std::string_view entry);
int16_t span_to_blank(const OccurrenceEntry& entry);

// Puts a name's entries in byte order of their texts, exchanging the entries, never copying
// their texts: in n log n (places_plain.cpp), or with the least code for the DOS segment
// (places_packed.cpp).
void sort_entries(std::span<OccurrenceEntry> entries);

#if !KORVEL_PACKED_PLACES
// Whether every entry has the first one's name as written: a name with no change to count in
// any order, which is not sorted. Entries held as strings are compared where they are (packed
// ones would be unpacked once more for it).
bool written_one_way(std::span<const OccurrenceEntry> entries);
#endif

// A discrepant name's places in sorted order: its entries in memory or, for a name too large
// for memory, read back from its spill file.
struct NamePlaces {
    Entries entries;
    size_t next_entry = 0;
    std::optional<SpilledPlaces> spilled;  // a name too large for memory
    // The check in two passes: each place read from its merged runs in turn.
    std::function<std::optional<std::string_view>()> streamed;
    // The entries unpacked in turn into the two texts, so that a place stays valid until the
    // place after the next one is asked for.
    std::array<std::string, 2> texts;
    size_t text_index = 0;

    // Ready for the next name.
    void clear() {
        entries = {};
        next_entry = 0;
        spilled.reset();
        streamed = nullptr;
    }
};

// The next place of the name, an entry text; nothing after the last.
std::optional<std::string_view> next_place(NamePlaces& places);

// Where the reading of the sorted work file stands.
struct Analysis {
    Analysis(dos::Services& services_, dos::Stream& sorted_file_, OccurrenceTable& table_,
             const WorkFiles& files_, bool unlimited_)
        : services(services_),
          sorted_file(sorted_file_),
          table(table_),
          files(files_),
          unlimited(unlimited_) {}

    dos::Services& services;
    dos::Stream& sorted_file;
    OccurrenceTable& table;
    const WorkFiles& files;
    bool unlimited = false;  // /U
    NameFilter filter;       // the names passed over, the conventions kept
    // With /U, the most places of one name held in memory (smaller only in tests of the spill).
    int places_held = occurrence_places;
    int32_t discrepancy_count = 0;
    NamePlaces name;        // the name offered last
    RunEnd end;             // set when the run must end here
    bool finished = false;  // the sorted file is read to its end
    // The current line, and the folded-name columns of the one before it; a new name's first
    // line waits while the name before it is offered.
    std::string_view line;
    LineReader reader;
    std::string previous_name;
    bool line_waiting = false;
    bool passing_over = false;  // the name being read is one /I passes over
    int count = 0;              // entries of the name being gathered, in memory
    size_t entry_bytes = 0;     // their texts' bytes
    LargeName large;            // the name being gathered, when it has left memory
    std::string spill_line;
    std::string unpacked;  // an entry's text, for the spill and the change count
};

// Reads on to the next name written in more than one way, counts its spelling changes and
// offers its places in analysis.name. False at the end of the sorted file, or when the run
// must end: analysis.end then holds the status, after the message (a read error of the sorted
// work file or of a spill, a full table, memory).
bool next_discrepant_name(Analysis& analysis);

}  // namespace korvel
