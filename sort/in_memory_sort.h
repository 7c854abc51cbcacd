// SPDX-License-Identifier: BSD-2-Clause
// Sorting the lines of one run in memory: an entry a line, holding one folded word of its key,
// sorted word by word, the lines that still agree going on to their next word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "line_order.h"

namespace sort_filter {

// The data of a run are at most this large, so that an entry can address every line.
inline constexpr size_t largest_run_data = (size_t{1} << 31) - 16;

// A line of the run's data: its bytes at offset, length bytes without the line end, the kind
// of that end, and a folded word of its key.
struct SortEntry {
    uint64_t key;
    uint32_t offset;
    uint32_t length : 31;
    uint32_t crlf : 1;
};
static_assert(sizeof(SortEntry) == 16);

inline LineView line_of(const SortEntry& entry, const uint8_t* data) {
    return {data + entry.offset, entry.length, entry.crlf != 0};
}

// Bytes of the line with its end.
inline size_t line_size(const SortEntry& entry) {
    return entry.length + 1 + entry.crlf;
}

// The entry of a line, holding the first word of its key.
inline SortEntry make_entry(const uint8_t* data, uint32_t offset, uint32_t length, bool crlf,
                            const LineOrder& order) {
    const uint8_t* text = data + offset;
    return {key_word(key_start(text, length, order), key_length(length, order), 0), offset, length,
            crlf};
}

// Sorts the entries into ascending order with up to threads workers.
void sort_run(std::span<SortEntry> entries, const uint8_t* data, const LineOrder& order,
              unsigned threads);

}  // namespace sort_filter
