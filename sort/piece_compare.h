// SPDX-License-Identifier: BSD-2-Clause
// Lines compared piece by piece from a file: most lines differ early, so the pieces start small
// and grow, and only as much of each line is fetched as the comparison needs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "buffer_sizes.h"
#include "line_order.h"

namespace sort_filter {

// A source for compare_through() over a Fetch that gives the bytes of the two lines:
//   const uint8_t* a(uint64_t position, size_t count), and b(...) alike, null on a failed read;
//   uint64_t within(uint64_t a_position, uint64_t b_position, uint64_t piece): piece, or less
//   where a piece must not straddle a boundary of how the lines are held.
// The pieces grow from first_piece to largest. A failed fetch stops every comparison after it.
template <class Fetch>
class PieceSource {
public:
    PieceSource(Fetch& fetch, size_t largest) : fetch_(fetch), largest_(largest) {}

    int compare(uint64_t a_at, uint64_t b_at, uint64_t count, bool folded) {
        size_t growing = std::min(first_piece, largest_);
        for (uint64_t done = 0; done < count && !failed_;
             growing = std::min(2 * growing, largest_)) {
            uint64_t piece = std::min<uint64_t>(growing, count - done);
            size_t size = static_cast<size_t>(fetch_.within(a_at + done, b_at + done, piece));
            const uint8_t* a_bytes = fetch_.a(a_at + done, size);
            const uint8_t* b_bytes = a_bytes == nullptr ? nullptr : fetch_.b(b_at + done, size);
            if (b_bytes == nullptr) {
                failed_ = true;
                break;
            }
            int result = folded ? compare_folded(a_bytes, size, b_bytes, size)
                                : compare_raw(a_bytes, size, b_bytes, size);
            if (result != 0) return result;
            done += size;
        }
        return 0;
    }
    bool failed() const { return failed_; }

private:
    Fetch& fetch_;
    size_t largest_;
    bool failed_ = false;
};

}  // namespace sort_filter
