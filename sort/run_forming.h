// SPDX-License-Identifier: BSD-2-Clause
// Reading SORT's input into memory one run at a time: the lines' bytes from the bottom of the
// arena upwards, an entry a line from the top downwards, until they meet or the input ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "block_io.h"
#include "in_memory_sort.h"
#include "line_order.h"

namespace sort_filter {

enum class Fill {
    full,       // the arena holds a run; more input follows
    end,        // the input has ended; the arena holds the last run (maybe empty)
    long_line,  // the arena holds nothing but the beginning of one line
    failed,     // reading the input failed (errno)
};

class RunFormer {
public:
    // capacity: a multiple of 16 of at most largest_run_data, arena aligned for SortEntry.
    RunFormer(uint8_t* arena, size_t capacity, const LineOrder& order);

    Fill fill(int input);
    std::span<SortEntry> entries() {
        return {reinterpret_cast<SortEntry*>(arena_ + capacity_) - count_, count_};
    }
    const uint8_t* data() const { return arena_; }
    // After the run has been written: the partial line at the end moves to the start.
    void carry();
    // Whether the partial line at the end leaves room for a run in an arena of capacity bytes.
    bool carry_fits(size_t capacity) const;
    // Goes on from previous's partial line, which moves to this arena's start; previous keeps
    // its run, so that it can still be written.
    void start_after(const RunFormer& previous);
    // Bytes of the run's lines with their ends, all of them before the partial line.
    size_t run_bytes() const { return line_start_; }
    // After long_line: copies the whole line, its end included, from the arena and the input
    // to run. False on a failed read (errno) or write (run.failed()).
    bool copy_long_line(int input, BlockWriter& run);

private:
    size_t entries_bottom() const { return capacity_ - count_ * sizeof(SortEntry); }
    // Whether a line's entry still fits between the data and the entries.
    bool room_for_entry() const;
    // Makes the entries of the whole lines not yet searched; false when the arena is full.
    bool find_lines();
    void add_line(size_t line_feed);
    void end_last_line();

    uint8_t* arena_;
    size_t capacity_;
    const LineOrder& order_;
    size_t data_end_ = 0;    // bytes of input in the arena
    size_t line_start_ = 0;  // where the partial line at the end begins
    size_t scanned_ = 0;     // bytes searched for a line feed
    size_t count_ = 0;       // lines with an entry
    bool saw_crlf_ = false;  // some line of the input ended with CR LF
};

// Writes the run's lines in its order, or the reverse, and flushes out.
bool write_run(std::span<const SortEntry> entries, const uint8_t* data, bool reverse,
               BlockWriter& out);

}  // namespace sort_filter
