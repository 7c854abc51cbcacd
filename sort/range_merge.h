// SPDX-License-Identifier: BSD-2-Clause
// Merging runs with several workers: the runs are cut into key ranges at splitters sampled from
// them, and each worker merges its range of every run and writes it at its known place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "line_order.h"
#include "merge.h"
#include "run_coding.h"

namespace sort_filter {

// Where each of up to slices key ranges begins in each run: bounds[slice * runs.size() + run],
// with one more row for the runs' ends. Ranges follow one another in the order; a range may be
// empty. False with error set when a read fails.
bool cut_into_ranges(int fd, std::span<const Run> runs, size_t slices, const LineOrder& order,
                     std::span<uint8_t> scratch, std::vector<uint64_t>& bounds, std::string& error);

// How many runs merge_in_ranges can take at once with memory bytes and threads workers.
size_t range_merge_fan_in(size_t memory, unsigned threads);

// Called in the order of the ranges once a range is written: its place from the target offset
// on, and memory that is free from then on. False stops the merge (error set by the callee).
using RangeWritten = std::function<bool(uint64_t offset, uint64_t size, std::span<uint8_t> free)>;

// A merge of runs of one file into another, by key ranges with positioned writes.
struct RangeMerge {
    int run_fd = -1;
    std::span<const Run> runs;  // at most range_merge_fan_in of them
    // The runs' block indexes where they are front-coded (all of them), else empty.
    std::span<const RunIndex> indexes;
    std::span<uint8_t> memory;
    LineOrder order;
    unsigned threads = 1;
    int target_fd = -1;
    uint64_t target_offset = 0;  // where the merged bytes start in the target
    std::string what;            // names the target in messages
    RangeWritten written;        // may be empty
};

// Merges as merge says. Gives the bytes written, or false with error set.
bool merge_in_ranges(const RangeMerge& merge, uint64_t& total, std::string& error);

}  // namespace sort_filter
