// SPDX-License-Identifier: BSD-2-Clause
// A name too large for memory (with /U): its places go to the spill file KORVEL.WK3 in the order
// of the sorted work file and are read back once for each spelling, or, where that order does
// not hold or the build has no passes (KORVEL_SPELLING_PASSES OFF), from a copy that SORT puts
// in order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "korvel.h"
#include "name_record.h"

namespace korvel {

// The most spellings of one large name that are read back one pass each; a name with more
// goes through the sorted copy.
inline constexpr size_t spelling_passes = 64;

// Lines taken from a stream's blocks: the rest of the block read last, and a line that ran over
// its end.
struct LineReader {
    std::string_view block;
    std::string buffer;
};

// The next line without its line end: a view into the stream's block or, when the line runs
// over the end of a block, into the reader's buffer; valid until the next read. False at the
// end of the file, where a last line without a line end is dropped.
bool read_line(dos::Stream& in, LineReader& reader, std::string_view& line);

// One spelling of a large name and its last place so far.
struct SpellingSeen {
    std::string spelling;
    std::string last_place;
};

// A large name while its places are written to the spill file (spelling_passes.cpp, or
// spelling_passes_none.cpp in a build without the passes).
struct LargeName {
    std::unique_ptr<dos::Stream> spill;
    std::vector<SpellingSeen> spellings;  // in byte order, at most spelling_passes + 1
    bool several = false;                 // more than one spelling
    // Every spelling's places came in byte order, so that a pass for each gives them sorted.
    bool in_order = true;
};

// A large name's places read back in sorted order: one pass over the spill file for each
// spelling, or its sorted copy.
struct SpilledPlaces {
    dos::Services* services = nullptr;
    const WorkFiles* files = nullptr;
    std::vector<std::string> spellings;  // the passes still to make, the current one first
    size_t next_spelling = 0;
    bool sorted_copy = false;
    const std::string* copy_path = nullptr;
    std::unique_ptr<dos::Stream> stream;
    LineReader reader;
    // Places taken in turn into the two texts, so that a place stays valid until the place
    // after the next one is asked for.
    std::array<std::string, 2> texts;
    size_t text_index = 0;
    size_t places_read = 0;
    int32_t* discrepancy_count = nullptr;  // the sorted copy's changes, counted as they are read
    RunEnd end;                            // the spill could not be read
};

// Creates the spill file.
RunEnd start_large_name(dos::Services& services, const WorkFiles& files, LargeName& name);

// Writes one place to the spill file; false when the write failed.
bool add_large_place(LargeName& name, std::string_view entry, std::string& line);

// Closes the spill file. False when the name is not to be read back: the spill could not be
// written (end holds the status) or it has one spelling (the spill is deleted). Otherwise places
// is made ready to read copy_path.
bool close_spill(dos::Services& services, const WorkFiles& files, LargeName& name,
                 SpilledPlaces& places, const std::string& copy_path, RunEnd& end);

// Closes the spill file. A name with more than one spelling is made ready to be read back in
// places, its changes counted; offered tells whether it was.
RunEnd finish_large_name(dos::Services& services, const WorkFiles& files, LargeName& name,
                         SpilledPlaces& places, int32_t& discrepancy_count, bool& offered);

// The next place of a large name in sorted order; nothing after the last or when the spill
// could not be read (places.end then holds the status).
std::optional<std::string_view> next_spilled_place(SpilledPlaces& places);

// Deletes the spill files once the name has been reported.
void release_large_name(SpilledPlaces& places);

// The next place of the sorted copy, its changes counted; nothing after the last.
std::optional<std::string_view> next_copy_place(SpilledPlaces& places);

// "\n** Could not open work file %s **" and "\n** Could not read input file %s **"; the
// status that ends the run.
int could_not_open(dos::Services& services, const std::string& path);
int could_not_read(dos::Services& services, const std::string& path);

// "\n** Could not write work file %s **" for the spill file; the status that ends the run.
int spill_write_failed(dos::Services& services, const WorkFiles& files);

}  // namespace korvel
