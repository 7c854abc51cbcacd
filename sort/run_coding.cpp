// SPDX-License-Identifier: BSD-2-Clause
// Front-coding a sorted run as it is written.
#include "run_coding.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace sort_filter {
namespace {

// Lines ahead whose bytes are fetched while a line is written.
constexpr size_t prefetch_distance = 12;
// Below this many lines, the bytes shared are found by one thread.
constexpr size_t parallel_marking = 65536;

// Bytes at the start of a and b that are the same, up to limit.
size_t shared_bytes(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t same = 0;
    while (same + 8 <= limit) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a + same, 8);
        std::memcpy(&y, b + same, 8);
        if (x != y) break;
        same += 8;
    }
    while (same < limit && a[same] == b[same]) ++same;
    return same;
}

}  // namespace

bool RunEncoder::start_whole_line() {
    uint64_t position = out_.position();
    index_.push_back({position, lines_, decoded_});
    block_end_ = position;  // the next line starts a block of its own
    previous_ = nullptr;
    ++lines_;
    const uint8_t none = 0;
    return out_.put(&none, 1);
}

bool RunEncoder::put(const uint8_t* line, size_t size, size_t known_shared) {
    size_t text = size - 1;  // before the line feed: a CR of CR LF is a byte like any other
    uint64_t position = out_.position();
    size_t shared = 0;
    if (previous_ == nullptr || text > coded_hold_limit || position >= block_end_) {
        index_.push_back({position, lines_, decoded_});
        // A long line is a block of its own, and the next line starts one.
        block_end_ = text > coded_hold_limit ? position : position + block_size;
    } else {
        shared = known_shared != unknown_shared
                     ? known_shared
                     : shared_bytes(previous_, line, std::min(previous_size_, text));
    }
    previous_ = text > coded_hold_limit ? nullptr : line;
    previous_size_ = text;
    ++lines_;
    decoded_ += size;
    uint8_t count[most_count_bytes];
    size_t count_size = 1;
    if (shared < 0x80) {
        count[0] = static_cast<uint8_t>(shared);
    } else {
        count[0] = static_cast<uint8_t>(0x80 | (shared & 0x7f));
        count[1] = static_cast<uint8_t>(shared >> 7);
        count_size = 2;
    }
    return out_.put(count, count_size) && out_.put_lasting(line + shared, size - shared);
}

bool write_coded_run(std::span<const SortEntry> entries, const uint8_t* data, bool reverse,
                     bool marked, BlockWriter& out, RunEncoder& encoder) {
    size_t count = entries.size();
    // The lines lie scattered over the run, and where a line stops sharing bytes with the one
    // before is not foreseen: without fetching the lines ahead, each line's cache misses come
    // one after the other.
    auto put = [&](size_t index) {
        size_t ahead = reverse ? index - std::min(index, prefetch_distance)
                               : std::min(index + prefetch_distance, count - 1);
        const uint8_t* later = data + entries[ahead].offset;
        __builtin_prefetch(later);
        __builtin_prefetch(later + 64);
        const SortEntry& entry = entries[index];
        return encoder.put(data + entry.offset, line_size(entry),
                           marked ? entry.key : RunEncoder::unknown_shared);
    };
    if (reverse) {
        for (size_t index = count; index-- > 0;) {
            if (!put(index)) return false;
        }
    } else {
        for (size_t index = 0; index < count; ++index) {
            if (!put(index)) return false;
        }
    }
    if (!out.flush()) return false;
    encoder.finish();
    return true;
}

void mark_shared(std::span<SortEntry> entries, const uint8_t* data, bool reverse,
                 unsigned threads) {
    size_t count = entries.size();
    // Entries [begin, end): each line against the one written before it.
    auto mark = [entries, data, reverse, count](size_t begin, size_t end) {
        for (size_t index = begin; index < end; ++index) {
            if (index + prefetch_distance < end) {
                const uint8_t* later = data + entries[index + prefetch_distance].offset;
                __builtin_prefetch(later);
                __builtin_prefetch(later + 64);
            }
            SortEntry& entry = entries[index];
            size_t before_index = reverse ? index + 1 : index - 1;
            if (reverse ? index + 1 >= count : index == 0) {
                entry.key = 0;
                continue;
            }
            const SortEntry& before = entries[before_index];
            size_t text = line_size(entry) - 1;
            size_t before_text = line_size(before) - 1;
            entry.key = text > coded_hold_limit || before_text > coded_hold_limit
                            ? 0
                            : shared_bytes(data + before.offset, data + entry.offset,
                                           std::min(text, before_text));
        }
    };
    unsigned workers = count < parallel_marking ? 1 : std::max(threads, 1u);
    std::vector<std::thread> pool;
    for (unsigned worker = 1; worker < workers; ++worker) {
        try {
            pool.emplace_back(mark, count * worker / workers, count * (worker + 1) / workers);
        } catch (const std::system_error&) {
            break;
        }
    }
    // The first share, and those no thread took, are marked here.
    mark(0, count / workers);
    for (size_t worker = pool.size() + 1; worker < workers; ++worker) {
        mark(count * worker / workers, count * (worker + 1) / workers);
    }
    for (std::thread& thread : pool) thread.join();
}

}  // namespace sort_filter
