// SPDX-License-Identifier: BSD-2-Clause
// Merging sorted runs of a temporary file into one sorted stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "block_io.h"
#include "line_order.h"

namespace sort_filter {

// A sorted run: size bytes of whole lines, every one ended by LF or CR LF, at offset. Coded
// (run_coding.h): its lines front-coded, decoded from decode_from on (a line stored whole, at or
// before offset), the lines before offset read for their bytes alone.
struct Run {
    uint64_t offset;
    uint64_t size;
    bool coded = false;
    uint64_t decode_from = 0;
};

// How many runs one merge can read at once with memory bytes for its buffers; under two when
// memory is too small for a merge.
size_t merge_fan_in(size_t memory);

// Merges the runs (at most merge_fan_in(memory.size()) of them) of file run_fd into output, in
// the order's direction (runs written in descending order for a descending sort). Lines of any
// length: one longer than its read buffer is compared and copied straight from the file.
// False with error set when a read or a write fails.
bool merge_runs(int run_fd, std::span<const Run> runs, std::span<uint8_t> memory,
                const LineOrder& order, BlockWriter& output, std::string& error);

}  // namespace sort_filter
