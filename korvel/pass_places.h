// SPDX-License-Identifier: BSD-2-Clause
// The places the second pass keeps, each in a few binary fields (its name's rank, its spelling,
// its file and its line), sorted in memory up to a budget and beyond it in sorted runs on disk,
// read back merged: the order of the sorted work file, with memory bounded whatever their
// number. A place's text is made only when the report shows it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "run_messages.h"

namespace korvel {

// The spellings of one folded name differ in the case of their letters alone, and a capital
// sorts before its small letter: a spelling is the mask of its small letters, the first column
// in the highest of 31 bits, so that the masks of a name sort as its spellings' texts do.
// written: a name's 31 columns and at least one byte after them, as the scanner hands it over.
// It is taken for every name of the tree: eight columns at a time, no branch.
inline uint32_t spelling_mask(const char* written) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t high_bits = 0x8080808080808080;
    // The small letters of eight columns, the first column the highest of eight bits.
    auto small_letters = [](const char* columns) {
        uint64_t bytes = 0;
        std::memcpy(&bytes, columns, sizeof bytes);
        if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
        // Each byte's low seven bits plus a bias sets its top bit from 'a' up, or past 'z'; no
        // sum carries into the next byte.
        uint64_t low = bytes & ~high_bits;
        uint64_t from_a = low + (0x80 - 'a') * ones;
        uint64_t past_z = low + (0x80 - 'z' - 1) * ones;
        uint64_t small = from_a & ~past_z & ~bytes & high_bits;
        // The eight top bits gathered into the highest byte, the first column's highest.
        return static_cast<uint32_t>(((small >> 7) * 0x8040201008040201) >> 56);
    };
    return small_letters(written) << 23 | small_letters(written + 8) << 15 |
           small_letters(written + 16) << 7 | small_letters(written + 24) >> 1;
}
// The spelling of a folded name's columns that a mask gives.
void unmask_spelling(std::string_view folded, uint32_t mask, char* written);

struct Place {
    // The rank of its folded name among the wanted names in byte order, above its spelling's
    // mask: one comparison orders both.
    uint64_t name = 0;
    uint64_t line = 0;
    uint32_t file = 0;  // the rank of its file's field among the files' in byte order
    // Its file's field begins another's, or another's begins it, or its line is wider than its
    // columns: only the texts can order it.
    uint32_t exact = 0;
};

inline uint32_t place_rank(const Place& place) {
    return static_cast<uint32_t>(place.name >> 32);
}
inline uint32_t place_mask(const Place& place) {
    return static_cast<uint32_t>(place.name);
}

// The files' fields as a place's text shows them, and the order of the places' texts without
// making them: a name's places by spelling, then by file field and line as the text's bytes
// compare.
class PlaceOrder {
public:
    // fields: each file's record field (with /E or /J its number after the mark), whose text
    // outlives the order.
    explicit PlaceOrder(std::vector<std::string_view> fields);

    // A place of the file of that number in the walk.
    Place place(uint64_t name, uint32_t file, uint64_t line) const;
    bool before(const Place& first, const Place& second) const {
        if (first.name != second.name) return first.name < second.name;
        if ((first.exact | second.exact) == 0)
            return first.file != second.file ? first.file < second.file : first.line < second.line;
        return exactly_before(first, second);
    }
    // The text after the name as written: " -", the file field right-aligned, the line and the
    // file's number where it has one.
    void append_location(std::string& text, const Place& place) const;
    // The bytes of the file's number that append_location puts after the line, its mark first.
    size_t number_size(const Place& place) const {
        return files_[by_rank_[place.file]].number.size();
    }
    // No field holds a NUL or the mark of a file's number: a place's text as the survey shows
    // it is the whole of it but the number.
    bool plain_texts() const { return plain_texts_; }

private:
    void append_padded(std::string& text, uint32_t file) const;
    bool exactly_before(const Place& first, const Place& second) const;

    struct FileField {
        std::string_view shown;   // the field without the file's number
        std::string_view number;  // the mark and the file's number, or nothing
        uint32_t rank = 0;        // of the right-aligned field among the files' in byte order
        // Another file's padded field begins with this one's, or this one with another's: where
        // a field ends, its line and the other's field meet, and only the texts can tell.
        bool overlaps = false;
    };
    std::vector<FileField> files_;
    std::vector<uint32_t> by_rank_;  // each rank's file
    bool plain_texts_ = true;
};

struct PlaceRun {
    std::unique_ptr<dos::Stream> stream;
    std::string path;
    Place place;
    std::span<const uint8_t> rest;  // of the block read last
};

// Sorted sources merged through a heap of their next places, the least first: runs read back
// and, last, held places without a stream. It tells no one of a run it could not read, so that
// a merge may go on a thread of its own: failed then holds the run's path.
struct PlaceMerge {
    std::vector<PlaceRun> runs;
    std::span<const Place> held;
    size_t next_held = 0;
    std::vector<size_t> heap;
    std::optional<size_t> current;  // the source of the place handed out last
    std::optional<std::string> failed;

    // Reads each source's first place; false when a run could not be read.
    bool start(const PlaceOrder& order);
    // The next place in order, valid until the next call; nothing after the last or a failure.
    const Place* next(const PlaceOrder& order);

private:
    bool advance(size_t source);
};

class PlaceStore {
public:
    // threads: how many may sort a run.
    PlaceStore(dos::Services& services, std::string run_prefix, size_t budget, size_t threads)
        : services_(services),
          run_prefix_(std::move(run_prefix)),
          budget_(budget),
          threads_(threads) {}
    PlaceStore(const PlaceStore&) = delete;
    PlaceStore& operator=(const PlaceStore&) = delete;
    // The runs go with the store.
    ~PlaceStore();

    // The order the places are kept in; set before the first is added, and outliving the store.
    void set_order(const PlaceOrder& order) { order_ = &order; }
    // Adds places; a run that could not be written ends the run.
    RunEnd add(std::span<const Place> places);
    // Ready to read the places in order: those of the runs from the first given on, and the
    // held places.
    RunEnd start_reading(size_t first = 0);
    // The next place in order, valid until the next call; nothing after the last, or when a run
    // could not be read (failure() then holds the status, after the message).
    const Place* next();
    const RunEnd& failure() const { return failure_; }

private:
    RunEnd spill();
    RunEnd finish_spill();
    RunEnd start_merge(size_t first);
    RunEnd finish_merge();
    bool merge_runs();

    dos::Services& services_;
    std::string run_prefix_;
    size_t budget_;
    size_t threads_;
    const PlaceOrder* order_ = nullptr;
    std::vector<Place> held_;
    // The places of the run being sorted and written on a thread of its own while the next
    // are added: whether they were written, and the run's file and path.
    std::vector<Place> spilling_;
    std::future<bool> spilled_;
    std::unique_ptr<dos::Stream> spill_run_;
    std::string spill_path_;
    std::vector<std::string> run_paths_;
    size_t merged_runs_ = 0;  // the first runs, each made by a merge
    size_t runs_made_ = 0;
    // Runs merged into one on a thread of their own while the scans and the spills go on:
    // whether it was written, the merge, its file and path, and the runs it takes.
    std::future<bool> merged_;
    PlaceMerge merging_;
    std::unique_ptr<dos::Stream> merge_run_;
    std::string merge_path_;
    std::vector<std::string> merge_inputs_;
    // While reading: the runs, then the held places.
    PlaceMerge reading_;
    RunEnd failure_;
};

}  // namespace korvel
