// SPDX-License-Identifier: BSD-2-Clause
// The input side of SORT: blocks read straight into the arena, lines found 64 bytes at a time,
// and each line's entry made while its bytes are still in the cache.
#include "run_forming.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace sort_filter {
namespace {

// 1 MiB reads: beyond this the calls cost nothing per byte and the cache gains nothing.
constexpr size_t read_size = 1 << 20;
// Kept free above the data: the key-word slack and a line end supplied for the last line.
constexpr size_t data_reserve = word_slack + 2;

// The line feeds among the 64 bytes at text, a bit each, the first byte the lowest bit.
uint64_t line_feeds_of(const uint8_t* text) {
#if defined(__SSE2__)
    const __m128i line_feed = _mm_set1_epi8('\n');
    uint64_t mask = 0;
    for (size_t quarter = 0; quarter < 4; ++quarter) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * quarter));
        auto marks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed)));
        mask |= uint64_t{marks} << (16 * quarter);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (unsigned index = 0; index < 64; ++index) {
        mask |= uint64_t{text[index] == '\n'} << index;
    }
    return mask;
#endif
}

}  // namespace

RunFormer::RunFormer(uint8_t* arena, size_t capacity, const LineOrder& order)
    : arena_(arena), capacity_(capacity), order_(order) {}

void RunFormer::add_line(size_t line_feed) {
    size_t length = line_feed - line_start_;
    bool crlf = ends_in_crlf(arena_ + line_start_, length);
    if (crlf) {
        --length;
        saw_crlf_ = true;
    }
    ++count_;
    entries()[0] = make_entry(arena_, static_cast<uint32_t>(line_start_),
                              static_cast<uint32_t>(length), crlf, order_);
    line_start_ = line_feed + 1;
}

// A last line without an end gets one (supplied_line_end), in the arena's reserve.
void RunFormer::end_last_line() {
    for (const char* end = supplied_line_end(saw_crlf_, arena_[data_end_ - 1]); *end != 0; ++end) {
        arena_[data_end_++] = static_cast<uint8_t>(*end);
    }
    add_line(data_end_ - 1);
    scanned_ = data_end_;
}

bool RunFormer::room_for_entry() const {
    return data_end_ + data_reserve + sizeof(SortEntry) <= entries_bottom();
}

// Lines are found 64 bytes at a time, each line feed a bit of a mask, rather than by a search
// from each line's start: a search costs a call a line, and most lines are short.
bool RunFormer::find_lines() {
    while (scanned_ + 64 <= data_end_) {
        for (uint64_t mask = line_feeds_of(arena_ + scanned_); mask != 0; mask &= mask - 1) {
            if (!room_for_entry()) {
                // The search goes on from the line feed that found no room.
                scanned_ = std::max(scanned_, line_start_);
                return false;
            }
            add_line(scanned_ + static_cast<size_t>(std::countr_zero(mask)));
        }
        scanned_ += 64;
    }
    for (; scanned_ < data_end_; ++scanned_) {
        if (arena_[scanned_] != '\n') continue;
        if (!room_for_entry()) return false;
        add_line(scanned_);
    }
    return true;
}

Fill RunFormer::fill(int input) {
    for (;;) {
        if (!find_lines()) return Fill::full;
        size_t used = data_end_ + data_reserve + sizeof(SortEntry);
        size_t room = entries_bottom() > used ? entries_bottom() - used : 0;
        if (room == 0) return count_ > 0 ? Fill::full : Fill::long_line;
        long count = read_some(input, arena_ + data_end_, std::min(room, read_size));
        if (count < 0) return Fill::failed;
        if (count == 0) {
            if (line_start_ < data_end_) end_last_line();
            return Fill::end;
        }
        data_end_ += static_cast<size_t>(count);
    }
}

void RunFormer::carry() {
    std::memmove(arena_, arena_ + line_start_, data_end_ - line_start_);
    data_end_ -= line_start_;
    scanned_ -= line_start_;
    line_start_ = 0;
    count_ = 0;
}

bool RunFormer::carry_fits(size_t capacity) const {
    return data_end_ - line_start_ + data_reserve + sizeof(SortEntry) < capacity;
}

void RunFormer::start_after(const RunFormer& previous) {
    size_t partial = previous.data_end_ - previous.line_start_;
    std::memmove(arena_, previous.arena_ + previous.line_start_, partial);
    data_end_ = partial;
    scanned_ = previous.scanned_ - previous.line_start_;
    line_start_ = 0;
    count_ = 0;
    saw_crlf_ = previous.saw_crlf_;
}

bool RunFormer::copy_long_line(int input, BlockWriter& run) {
    uint8_t last = arena_[data_end_ - 1];
    if (!run.put(arena_, data_end_)) return false;
    // What is left of the last read must leave room for its first line's entry, as fill's reads
    // do, or fill would find the arena full with no line in it.
    size_t block = capacity_ - data_reserve - sizeof(SortEntry);
    for (;;) {
        long count = read_some(input, arena_, block);
        if (count < 0) return false;
        if (count == 0) {
            const char* end = supplied_line_end(saw_crlf_, last);
            saw_crlf_ = saw_crlf_ || last == carriage_return;
            data_end_ = line_start_ = scanned_ = 0;
            return run.put(reinterpret_cast<const uint8_t*>(end), std::strlen(end));
        }
        size_t size = static_cast<size_t>(count);
        const void* found = std::memchr(arena_, '\n', size);
        if (found == nullptr) {
            last = arena_[size - 1];
            if (!run.put(arena_, size)) return false;
            continue;
        }
        size_t line_feed = static_cast<size_t>(static_cast<const uint8_t*>(found) - arena_);
        uint8_t before = line_feed > 0 ? arena_[line_feed - 1] : last;
        saw_crlf_ = saw_crlf_ || before == carriage_return;
        if (!run.put(arena_, line_feed + 1)) return false;
        std::memmove(arena_, arena_ + line_feed + 1, size - line_feed - 1);
        data_end_ = size - line_feed - 1;
        line_start_ = scanned_ = 0;
        return true;
    }
}

bool write_run(std::span<const SortEntry> entries, const uint8_t* data, bool reverse,
               BlockWriter& out) {
    auto put = [&](const SortEntry& entry) {
        return out.put_lasting(data + entry.offset, line_size(entry));
    };
    if (reverse) {
        for (size_t index = entries.size(); index-- > 0;) {
            if (!put(entries[index])) return false;
        }
    } else {
        for (const SortEntry& entry : entries) {
            if (!put(entry)) return false;
        }
    }
    return out.flush();
}

}  // namespace sort_filter
