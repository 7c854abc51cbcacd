// The in-memory sort of a run. The entries are first spread over buckets by the top 16 bits of
// their first key word, in place; each bucket is then sorted on its own (by a pool of workers
// when there are enough lines): by key word, and each group that agrees on a word by the next.
#include "in_memory_sort.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace sort_filter {
namespace {

// Below this a group is sorted by direct comparison of its lines.
constexpr size_t small_group = 16;
// Below this the buckets are not worth their counting pass.
constexpr size_t bucket_threshold = 4096;
// Below this a run is sorted by one thread.
constexpr size_t parallel_threshold = 65536;
constexpr unsigned bucket_bits = 16;
constexpr size_t bucket_count = size_t{1} << bucket_bits;

struct Group {
    SortEntry* begin;
    SortEntry* end;
    size_t depth;  // entry.key holds the key word at byte 8 * depth
};

class GroupSorter {
public:
    GroupSorter(const uint8_t* data, const LineOrder& order) : data_(data), order_(order) {}

    void sort(SortEntry* begin, SortEntry* end) {
        pending_.push_back({begin, end, 0});
        while (!pending_.empty()) {
            Group group = pending_.back();
            pending_.pop_back();
            sort_group(group);
        }
    }

private:
    bool before(const SortEntry& a, const SortEntry& b, size_t known_equal) const {
        if (a.key != b.key) return a.key < b.key;
        return compare_lines(line_of(a, data_), line_of(b, data_), order_, known_equal) < 0;
    }

    void sort_small(SortEntry* begin, SortEntry* end, size_t known_equal) const {
        for (SortEntry* next = begin + 1; next < end; ++next) {
            SortEntry moving = *next;
            SortEntry* place = next;
            while (place > begin && before(moving, place[-1], known_equal)) {
                *place = place[-1];
                --place;
            }
            *place = moving;
        }
    }

    void sort_group(const Group& group) {
        size_t next_word = 8 * (group.depth + 1);
        if (static_cast<size_t>(group.end - group.begin) <= small_group) {
            sort_small(group.begin, group.end, next_word);
            return;
        }
        uint64_t first_key = group.begin->key;
        bool all_equal = std::all_of(
            group.begin, group.end, [&](const SortEntry& entry) { return entry.key == first_key; });
        if (!all_equal) {
            std::sort(group.begin, group.end,
                      [](const SortEntry& a, const SortEntry& b) { return a.key < b.key; });
        }
        for (SortEntry* same = group.begin; same < group.end;) {
            SortEntry* after = same + 1;
            while (after < group.end && after->key == same->key) ++after;
            if (after - same > 1) split_same_word(same, after, next_word, group.depth + 1);
            same = after;
        }
    }

    // Lines that agree up to next_word: those whose key ends there come first (a key that is a
    // prefix of another sorts before it), ordered among themselves by length and raw bytes;
    // the rest go on with their next word.
    void split_same_word(SortEntry* begin, SortEntry* end, size_t next_word, size_t depth) {
        SortEntry* continuing = std::partition(begin, end, [&](const SortEntry& entry) {
            return key_length(entry.length, order_) <= next_word;
        });
        if (continuing - begin > 1) {
            std::sort(begin, continuing, [&](const SortEntry& a, const SortEntry& b) {
                return compare_lines(line_of(a, data_), line_of(b, data_), order_, next_word) < 0;
            });
        }
        if (end - continuing < 2) return;
        for (SortEntry* entry = continuing; entry < end; ++entry) {
            const uint8_t* text = data_ + entry->offset;
            entry->key = key_word(key_start(text, entry->length, order_),
                                  key_length(entry->length, order_), next_word);
        }
        pending_.push_back({continuing, end, depth});
    }

    const uint8_t* data_;
    const LineOrder& order_;
    std::vector<Group> pending_;
};

size_t bucket_of(const SortEntry& entry) {
    return entry.key >> (64 - bucket_bits);
}

// Moves every entry into its bucket, in place; gives each bucket's end.
std::vector<uint32_t> spread_over_buckets(std::span<SortEntry> entries) {
    std::vector<uint32_t> ends(bucket_count, 0);
    for (const SortEntry& entry : entries) ++ends[bucket_of(entry)];
    std::vector<uint32_t> heads(bucket_count);
    uint32_t total = 0;
    for (size_t bucket = 0; bucket < bucket_count; ++bucket) {
        heads[bucket] = total;
        total += ends[bucket];
        ends[bucket] = total;
    }
    for (size_t bucket = 0; bucket < bucket_count; ++bucket) {
        while (heads[bucket] < ends[bucket]) {
            SortEntry moving = entries[heads[bucket]];
            size_t target = bucket_of(moving);
            while (target != bucket) {
                std::swap(moving, entries[heads[target]++]);
                target = bucket_of(moving);
            }
            entries[heads[bucket]++] = moving;
        }
    }
    return ends;
}

}  // namespace

void sort_run(std::span<SortEntry> entries, const uint8_t* data, const LineOrder& order,
              unsigned threads) {
    if (entries.size() < 2) return;
    if (entries.size() < bucket_threshold) {
        GroupSorter(data, order).sort(entries.data(), entries.data() + entries.size());
        return;
    }
    std::vector<uint32_t> ends = spread_over_buckets(entries);
    struct Bucket {
        uint32_t begin;
        uint32_t end;
    };
    std::vector<Bucket> buckets;
    uint32_t begin = 0;
    for (uint32_t end : ends) {
        if (end - begin > 1) buckets.push_back({begin, end});
        begin = end;
    }
    // The largest first, so that no worker is left with a big one at the end.
    std::sort(buckets.begin(), buckets.end(),
              [](const Bucket& a, const Bucket& b) { return a.end - a.begin > b.end - b.begin; });
    std::atomic<size_t> next_bucket{0};
    auto work = [&] {
        GroupSorter sorter(data, order);
        for (size_t index = next_bucket++; index < buckets.size(); index = next_bucket++) {
            sorter.sort(entries.data() + buckets[index].begin, entries.data() + buckets[index].end);
        }
    };
    unsigned workers = entries.size() < parallel_threshold ? 1 : threads;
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
