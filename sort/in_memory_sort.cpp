// SPDX-License-Identifier: BSD-2-Clause
// The in-memory sort of a run: a multikey quicksort on eight-byte words. A range of entries that
// agree on their key up to a depth is split three ways by the word at that depth; the lines that
// agree on it go on with the next word, so equal prefixes are read once, not once a comparison.
// Lines with equal keys go on the same way over their raw bytes, then by their line ends. Large
// ranges are spread over buckets by their word's top bits instead, a common prefix is skipped,
// and ranges are shared out among the workers as they are split.
#include "in_memory_sort.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace sort_filter {
namespace {

// Below this a range is sorted by direct comparison of its lines.
constexpr size_t small_range = 12;
// From this size a range is spread over buckets rather than split three ways.
constexpr size_t spread_threshold = size_t{1} << 14;
// 256 buckets: their heads stay in the cache while the entries move, which more would not.
constexpr unsigned spread_bits = 8;
// Ranges this large go to the shared list, where an idle worker can take them.
constexpr size_t shared_threshold = 256;
// Entries ahead whose text is fetched while a word is loaded: the lines lie scattered over the
// run, and fetching them ahead saves their cache misses.
constexpr ptrdiff_t prefetch_distance = 16;
// Entries ahead of a bucket's head whose place is fetched while the entries are spread.
constexpr size_t spread_prefetch = 16;
// Below this a run is sorted by one thread.
constexpr size_t parallel_threshold = 65536;

// What a range's entry keys hold: a word of the folded key, of the raw line, or nothing (the
// lines are equal but for their line ends).
enum class Phase : uint8_t { key, raw, line_end };

struct Range {
    SortEntry* begin;
    SortEntry* end;
    size_t depth;  // the lines agree before this byte; entry.key holds the word there
    Phase phase;
    size_t size() const { return static_cast<size_t>(end - begin); }
};

// The ranges not yet taken, and how many workers are still sorting, which may add more.
class SharedRanges {
public:
    void push(const Range& range) {
        std::lock_guard lock(mutex_);
        ranges_.push_back(range);
        wake_.notify_one();
    }
    // Waits for a range; false when there are none and none can come.
    bool take(Range& range) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !ranges_.empty() || busy_ == 0; });
        if (ranges_.empty()) return false;
        range = ranges_.back();
        ranges_.pop_back();
        ++busy_;
        return true;
    }
    void done() {
        std::lock_guard lock(mutex_);
        if (--busy_ == 0 && ranges_.empty()) wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Range> ranges_;
    size_t busy_ = 0;
};

// The raw bytes [offset, offset + 8) of a line as one number, zeros past its end.
uint64_t raw_word(const uint8_t* text, size_t length, size_t offset) {
    if (offset >= length) return 0;
    uint64_t word = load_big_endian(text + offset);
    size_t available = length - offset;
    if (available < 8) word &= ~uint64_t{0} << (8 * (8 - available));
    return word;
}

// Moves the entries into the buckets that bucket_of gives them (0 to count - 1), in place, and
// gives each bucket's end.
template <typename BucketOf>
std::vector<size_t> spread(SortEntry* begin, SortEntry* end, size_t count, BucketOf bucket_of) {
    size_t size = static_cast<size_t>(end - begin);
    std::vector<size_t> ends(count, 0);
    for (SortEntry* entry = begin; entry < end; ++entry) ++ends[bucket_of(*entry)];
    std::vector<size_t> heads(count);
    size_t total = 0;
    for (size_t bucket = 0; bucket < count; ++bucket) {
        heads[bucket] = total;
        total += ends[bucket];
        ends[bucket] = total;
    }
    for (size_t bucket = 0; bucket < count; ++bucket) {
        while (heads[bucket] < ends[bucket]) {
            SortEntry moving = begin[heads[bucket]];
            size_t target = bucket_of(moving);
            while (target != bucket) {
                size_t place = heads[target]++;
                // Each bucket fills its own stretch of the entries in order: fetching the
                // stretch's next cache lines ahead lets the misses of many buckets overlap
                // instead of each swap waiting for its own.
                if (place + spread_prefetch < size) {
                    __builtin_prefetch(begin + place + spread_prefetch, 1);
                }
                std::swap(moving, begin[place]);
                target = bucket_of(moving);
            }
            begin[heads[bucket]++] = moving;
        }
    }
    return ends;
}

class RangeSorter {
public:
    RangeSorter(const uint8_t* data, const LineOrder& order, SharedRanges* shared)
        : data_(data), order_(order), shared_(shared) {}

    void sort(const Range& first) {
        local_.push_back(first);
        while (!local_.empty()) {
            Range range = local_.back();
            local_.pop_back();
            sort_range(range);
        }
    }

private:
    size_t length_in(const SortEntry& entry, Phase phase) const {
        return phase == Phase::key ? key_length(entry.length, order_) : entry.length;
    }

    uint64_t word_at(const SortEntry& entry, size_t depth, Phase phase) const {
        const uint8_t* text = data_ + entry.offset;
        if (phase == Phase::raw) return raw_word(text, entry.length, depth);
        return key_word(key_start(text, entry.length, order_), key_length(entry.length, order_),
                        depth);
    }

    void load_words(const Range& range) const {
        if (range.phase == Phase::line_end) return;
        for (SortEntry* entry = range.begin; entry < range.end; ++entry) {
            if (range.end - entry > prefetch_distance) {
                __builtin_prefetch(data_ + entry[prefetch_distance].offset + range.depth);
            }
            entry->key = word_at(*entry, range.depth, range.phase);
        }
    }

    void add(const Range& range) {
        if (range.size() < 2) return;
        if (shared_ != nullptr && range.size() >= shared_threshold) {
            shared_->push(range);
        } else {
            local_.push_back(range);
        }
    }

    // Whether a goes before b, both agreeing before depth.
    bool before(const SortEntry& a, const SortEntry& b, size_t depth, Phase phase) const {
        if (phase != Phase::line_end && a.key != b.key) return a.key < b.key;
        if (phase == Phase::key) {
            return compare_lines(line_of(a, data_), line_of(b, data_), order_, depth) < 0;
        }
        if (phase == Phase::raw) {
            size_t from = std::min<size_t>({depth, a.length, b.length});
            int result = compare_raw(data_ + a.offset + from, a.length - from,
                                     data_ + b.offset + from, b.length - from);
            if (result != 0) return result < 0;
        }
        return a.crlf < b.crlf;
    }

    void insertion_sort(const Range& range) const {
        for (SortEntry* next = range.begin + 1; next < range.end; ++next) {
            SortEntry moving = *next;
            SortEntry* place = next;
            while (place > range.begin && before(moving, place[-1], range.depth, range.phase)) {
                *place = place[-1];
                --place;
            }
            *place = moving;
        }
    }

    void sort_range(Range range) {
        for (;;) {
            if (range.size() < 2) return;
            if (range.phase == Phase::line_end) {
                std::partition(range.begin, range.end,
                               [](const SortEntry& entry) { return entry.crlf == 0; });
                return;
            }
            if (range.size() <= small_range) {
                insertion_sort(range);
                return;
            }
            uint64_t first_key = range.begin->key;
            uint64_t differing = 0;
            for (const SortEntry* entry = range.begin; entry < range.end; ++entry) {
                differing |= entry->key ^ first_key;
            }
            if (differing == 0) {
                if (!go_deeper(range)) return;
                continue;
            }
            if (range.size() >= spread_threshold) {
                spread_range(range, static_cast<unsigned>(std::countl_zero(differing)));
                return;
            }
            // Three ways about the median of three words from places drawn at random, which no
            // order of the input, sorted or turned about by earlier splits, makes a bad choice.
            uint64_t low = random_entry(range).key;
            uint64_t middle = random_entry(range).key;
            uint64_t high = random_entry(range).key;
            uint64_t pivot = std::max(std::min(low, middle), std::min(std::max(low, middle), high));
            SortEntry* equal_begin = std::partition(
                range.begin, range.end, [&](const SortEntry& entry) { return entry.key < pivot; });
            SortEntry* equal_end = std::partition(
                equal_begin, range.end, [&](const SortEntry& entry) { return entry.key == pivot; });
            add({range.begin, equal_begin, range.depth, range.phase});
            add({equal_end, range.end, range.depth, range.phase});
            range = {equal_begin, equal_end, range.depth, range.phase};
            if (!go_deeper(range)) return;
        }
    }

    // An entry of the range drawn at random (xorshift).
    const SortEntry& random_entry(const Range& range) {
        random_state_ ^= random_state_ << 13;
        random_state_ ^= random_state_ >> 7;
        random_state_ ^= random_state_ << 17;
        return range.begin[random_state_ % range.size()];
    }

    // Spreads by the bits that follow the shared_bits all the range's words begin with.
    void spread_range(const Range& range, unsigned shared_bits) {
        constexpr unsigned bits = spread_bits;
        std::vector<size_t> ends = spread(
            range.begin, range.end, size_t{1} << bits,
            [shared_bits](const SortEntry& e) { return (e.key << shared_bits) >> (64 - bits); });
        std::vector<Range> buckets;
        size_t begin = 0;
        for (size_t end : ends) {
            if (end - begin > 1) {
                buckets.push_back(
                    {range.begin + begin, range.begin + end, range.depth, range.phase});
            }
            begin = end;
        }
        // The largest last, so that it is taken first and no worker is left with it at the end.
        std::sort(buckets.begin(), buckets.end(),
                  [](const Range& a, const Range& b) { return a.size() < b.size(); });
        for (const Range& bucket : buckets) add(bucket);
    }

    // A range whose entries agree on the word at its depth. Lines whose text ends within that
    // word come first, by length (a prefix before the longer); each group of one length goes on
    // to the next phase. Gives true with range made the rest, its words loaded at their next
    // depth, or false when nothing is left of it.
    bool go_deeper(Range& range) {
        size_t next = range.depth + 8;
        Phase phase = range.phase;
        SortEntry* continuing = std::partition(range.begin, range.end, [&](const SortEntry& e) {
            return length_in(e, phase) <= next;
        });
        Range ended{range.begin, continuing, range.depth, phase};
        if (ended.size() > 1) finish_ended(ended);
        range = {continuing, range.end, next, phase};
        if (range.size() < 2) return false;
        if (range.size() >= spread_threshold) range.depth = common_prefix(range);
        load_words(range);
        return true;
    }

    // Entries whose text ends within the word at depth, all agreeing on that word.
    void finish_ended(const Range& ended) {
        size_t depth = ended.depth;
        Phase phase = ended.phase;
        std::vector<size_t> ends = spread(ended.begin, ended.end, 9, [&](const SortEntry& entry) {
            return length_in(entry, phase) - depth;
        });
        Phase next_phase = phase == Phase::key ? Phase::raw : Phase::line_end;
        size_t begin = 0;
        for (size_t end : ends) {
            Range same{ended.begin + begin, ended.begin + end, 0, next_phase};
            begin = end;
            if (same.size() < 2) continue;
            load_words(same);
            add(same);
        }
    }

    // The depth up to which all the range's lines agree, from its own depth on, counted in
    // whole words; never beyond the shortest.
    size_t common_prefix(const Range& range) const {
        const SortEntry& first = *range.begin;
        size_t limit = length_in(first, range.phase);
        for (const SortEntry* entry = range.begin + 1; entry < range.end; ++entry) {
            limit = std::min(limit, length_in(*entry, range.phase));
            size_t depth = range.depth;
            while (depth < limit &&
                   word_at(*entry, depth, range.phase) == word_at(first, depth, range.phase)) {
                depth += 8;
            }
            limit = std::min(limit, depth);
            if (limit <= range.depth) return range.depth;
        }
        return limit;
    }

    const uint8_t* data_;
    const LineOrder& order_;
    SharedRanges* shared_;
    std::vector<Range> local_;
    uint64_t random_state_ = 0x9E3779B97F4A7C15;  // the output is the same whatever it draws
};

}  // namespace

void sort_run(std::span<SortEntry> entries, const uint8_t* data, const LineOrder& order,
              unsigned threads) {
    if (entries.size() < 2) return;
    Range all{entries.data(), entries.data() + entries.size(), 0, Phase::key};
    unsigned workers = entries.size() < parallel_threshold ? 1 : threads;
    if (workers <= 1) {
        RangeSorter(data, order, nullptr).sort(all);
        return;
    }
    SharedRanges shared;
    shared.push(all);
    auto work = [&] {
        RangeSorter sorter(data, order, &shared);
        Range range;
        while (shared.take(range)) {
            sorter.sort(range);
            shared.done();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned worker = 1; worker < workers; ++worker) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers: the ones running take the rest
        }
    }
    work();
    for (std::thread& thread : pool) thread.join();
}

}  // namespace sort_filter
