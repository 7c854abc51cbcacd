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
#include "line_reader.h"
#include "name_filter.h"
#include "name_record.h"
#include "work_files.h"

namespace korvel {

// The most spellings of one large name that are read back one pass each; a name with more
// goes through the sorted copy.
inline constexpr size_t spelling_passes = 64;

// One spelling of a large name and its last place so far.
struct SpellingSeen {
    std::string spelling;
    std::string last_place;  // as a C string sees it
#if KORVEL_SPELLING_PASSES
    // Its places so far, each with a line feed, while they are held in memory: a spelling whose
    // places all stay there needs no pass over the spill file.
    std::string held;
    size_t held_count = 0;
    bool holding = true;
#endif
};

// A large name while its places are written to the spill file (spelling_passes.cpp, or
// spelling_passes_none.cpp in a build without the passes).
struct LargeName {
    std::unique_ptr<dos::Stream> spill;
    std::vector<SpellingSeen> spellings;  // in byte order, at most spelling_passes + 1
    bool several = false;                 // more than one spelling
    // Every spelling's places came in byte order, so that a pass for each gives them sorted.
    bool in_order = true;
    SpellingWatch watch;  // with /K
#if KORVEL_SPELLING_PASSES
    // The places held in memory, of all spellings together, and their bytes: at most the places
    // and bytes of a name held in memory (set when the name leaves memory). Past either, the
    // spelling holding the most bytes is let go.
    size_t held_places = 0;
    size_t held_bytes = 0;
    size_t places_limit = 0;
    size_t bytes_limit = 0;
    size_t last_seen = 0;  // the spelling of the place written last
#endif
};

// A large name's places read back in sorted order: one pass over the spill file for each
// spelling, or the spill's sorted copy. It owns the stream it reads and the paths of the spill
// files, which it deletes when the name has been reported.
class SpilledPlaces {
public:
    // One pass over the spill file for each spelling, in byte order.
    SpilledPlaces(dos::Services& services, const WorkFiles& files,
                  std::vector<std::string> spellings);
    // The sorted copy, open in stream: in the spill file itself, or else in the file of the
    // sorted spill; the name's changes are counted as it is read.
    SpilledPlaces(dos::Services& services, const WorkFiles& files, bool copy_in_spill_file,
                  std::unique_ptr<dos::Stream> stream);
    // Made in place and never moved: a large name is read back where it was made.
    SpilledPlaces(const SpilledPlaces&) = delete;
    SpilledPlaces& operator=(const SpilledPlaces&) = delete;

    // The next place in sorted order; nothing after the last, or when the spill could not be
    // read (failure() then holds the status, after the message).
    std::optional<std::string_view> next();
    // The spelling changes counted while the sorted copy was read; passes know theirs before.
    int32_t counted_changes() const { return changes_; }
    const RunEnd& failure() const { return failure_; }
    // Deletes the spill files; the name has been reported.
    void release();
#if KORVEL_SPELLING_PASSES
    // The places of each spelling, in the order of the passes, that stayed in memory (each with a
    // line feed): those spellings are read from there instead of by a pass.
    void hold(std::vector<std::string> held);
#endif

private:
    enum class Kind { passes, sorted_copy };

    std::optional<std::string_view> next_pass_place();
    std::optional<std::string_view> next_copy_place();
    // Places are taken in turn into the two texts, so that a place stays valid until the place
    // after the next one is asked for.
    std::string& next_text();

    Kind kind_;
    dos::Services& services_;
    std::string spill_path_;
    std::string sorted_spill_path_;
    bool copy_in_spill_file_ = false;
    std::vector<std::string> spellings_;  // the passes, one for each
    size_t next_spelling_ = 0;
#if KORVEL_SPELLING_PASSES
    std::vector<std::string> held_;  // for each spelling; empty where it is read by a pass
    size_t held_next_ = 0;           // where its next place starts
#endif
    std::unique_ptr<dos::Stream> stream_;
    LineReader reader_;
    std::array<std::string, 2> texts_;
    size_t text_index_ = 0;
    size_t places_read_ = 0;
    int32_t changes_ = 0;
    RunEnd failure_;
};

// Creates the spill file.
RunEnd start_large_name(dos::Services& services, const WorkFiles& files, LargeName& name);

#if KORVEL_SPELLING_PASSES
// The most places and bytes of a name that has just left memory that are still held there.
void hold_places(LargeName& name, size_t places, size_t bytes);
#endif

// Writes one place to the spill file; false when the write failed.
bool add_large_place(LargeName& name, std::string_view entry, std::string& line);

// Closes the spill file. False when the name is not to be read back: the spill could not be
// written (end holds the status) or it has one spelling (the spill is deleted).
bool close_spill(dos::Services& services, const WorkFiles& files, LargeName& name, RunEnd& end);

// Closes the spill file. A name with more than one spelling is made ready to be read back in
// places, with the changes known so far in known_changes; places stays empty for any other.
RunEnd finish_large_name(dos::Services& services, const WorkFiles& files, LargeName& name,
                         std::optional<SpilledPlaces>& places, int32_t& known_changes);

}  // namespace korvel
