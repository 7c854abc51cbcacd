// SPDX-License-Identifier: BSD-2-Clause
// Temporary runs written front-coded: a run's lines are in order, so each shares a long
// beginning with the line before it (work records: the folded name, its spelling and often the
// path). Each line is written as the count of bytes it shares with the line before (a base-128
// number of one or two bytes), then the rest of its bytes, its line end included. A line stored
// whole (a count of zero) starts a block; an index of the blocks lets a line be found without
// decoding the run from its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "block_io.h"
#include "in_memory_sort.h"

namespace sort_filter {

// Lines of more bytes than this before their line feed are stored whole, and so is the line
// after one: a reader holds the line before only when it is as short as this.
inline constexpr size_t coded_hold_limit = 1024;
// Bytes of a run's block: a block starts at the first line beyond it. Smaller blocks find a line
// with less decoding, larger ones write fewer lines whole.
inline constexpr uint64_t block_size = uint64_t{32} << 10;
// The most bytes of the count before a line's bytes.
inline constexpr size_t most_count_bytes = 2;

// Where a block starts: the file offset of its first line, that line's number in its run and the
// run's bytes, decoded, before it. A run's index ends with one more, for where the run ends.
struct BlockStart {
    uint64_t offset;
    uint64_t line;
    uint64_t decoded;
};
using RunIndex = std::vector<BlockStart>;

// The count at bytes (at least most_count_bytes of them, or as many as the run has left);
// gives the bytes it takes.
inline size_t read_shared(const uint8_t* bytes, size_t available, size_t& shared) {
    if (available == 0) return 0;
    if (bytes[0] < 0x80) {
        shared = bytes[0];
        return 1;
    }
    if (available < 2) return 0;
    shared = (bytes[0] & size_t{0x7f}) | (size_t{bytes[1]} << 7);
    return 2;
}

// Writes lines, in order, front-coded to out from where it stands, and indexes the blocks.
class RunEncoder {
public:
    RunEncoder(BlockWriter& out, RunIndex& index) : out_(out), index_(index) {}
    static constexpr size_t unknown_shared = ~size_t{0};
    // A line of size bytes, its line end included, and the bytes it shares with the line put
    // before, where known; its bytes stay where they are until the next line is put and out is
    // flushed.
    bool put(const uint8_t* line, size_t size, size_t known_shared = unknown_shared);
    // The beginning of a line whose rest the caller puts to out: stored whole, alone in its block.
    bool start_whole_line();
    // After the last line: the index ends with where the run ends, its lines and their bytes.
    void finish() { index_.push_back({out_.position(), lines_, decoded_}); }
    uint64_t lines() const { return lines_; }
    uint64_t decoded() const { return decoded_; }

private:
    BlockWriter& out_;
    RunIndex& index_;
    const uint8_t* previous_ = nullptr;  // the line before, when it may be shared
    size_t previous_size_ = 0;           // its bytes before its line feed
    uint64_t block_end_ = 0;             // where the current block is full
    uint64_t lines_ = 0;
    uint64_t decoded_ = 0;
};

// After the sort: each entry's key made the count of bytes its line shares with the line
// written before it (0 where either is longer than coded_hold_limit), with up to threads workers.
void mark_shared(std::span<SortEntry> entries, const uint8_t* data, bool reverse, unsigned threads);

// Whether the bytes shared are found in a pass of their own (mark_shared()) before a run is
// written. With several processors the pass is shared out among them beside the writer, which
// then only copies; on one it would only fetch every line of the run once more, which the
// writer fetches anyway to copy it: the writer compares each line as it writes it instead.
inline bool marks_shared(unsigned threads) {
    return threads > 1;
}

// Writes the run's lines front-coded in its order, or the reverse, and flushes out; marked:
// their keys were marked by mark_shared(), else each line is compared with the one before.
bool write_coded_run(std::span<const SortEntry> entries, const uint8_t* data, bool reverse,
                     bool marked, BlockWriter& out, RunEncoder& encoder);

}  // namespace sort_filter
