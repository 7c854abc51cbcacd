// SPDX-License-Identifier: BSD-2-Clause
// The sizes that more than one stage of SORT shares: the write buffer taken from a share of
// memory, and the first piece of a line compared from a file.
#pragma once

#include <algorithm>
#include <cstddef>

namespace sort_filter {

inline constexpr size_t smallest_write_buffer = 4096;
inline constexpr size_t largest_write_buffer = size_t{1} << 20;

// The write buffer of a share of memory bytes: a sixteenth, within the bounds above, a whole
// number of pages, which keeps what follows it aligned for the entries.
inline size_t write_buffer_size(size_t memory) {
    return std::clamp(memory / 16, smallest_write_buffer, largest_write_buffer) &
           ~(smallest_write_buffer - 1);
}

// The first piece of a comparison of lines read from a file: most lines differ within it, and
// it is cheap to read; later pieces grow.
inline constexpr size_t first_piece = 256;

}  // namespace sort_filter
