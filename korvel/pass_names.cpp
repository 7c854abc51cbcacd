// SPDX-License-Identifier: BSD-2-Clause
// The first pass's table of names and its sorted runs: a run holds its names in the order of
// their hashes, each as its hash, its folded columns, its first spelling's mask, whether it has
// another spelling and its count, in binary. Only the wanted names are put in byte order.
#include "pass_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "name_record.h"
#include "run_record.h"
#include "start_thread.h"

namespace korvel {

namespace {

// A held name's bytes: its entry and the slots of its table, which has twice as many or more.
constexpr size_t held_name_bytes = sizeof(FileName) + 4 * sizeof(uint32_t);
// Runs kept apart before they are merged into one, so that a merge never holds more open.
constexpr size_t most_runs = 16;
// A name as a run holds it: hash, folded columns, spelling, the mark of another, count.
constexpr size_t run_name_bytes = 8 + name_columns + 4 + 1 + 8;
// The shard of a name: the top bits of its hash, so that the shards in turn are in hash order.
constexpr unsigned shard_shift = 58;
static_assert(name_shards == size_t{1} << (64 - shard_shift));

size_t shard_of(uint64_t hash) {
    return static_cast<size_t>(hash >> shard_shift);
}

// Compared as four words, both names' columns and the blank after them: the call to a byte
// comparison came to 5 % of the first pass, taken for every name of the tree.
bool same_name(const FileName& first, const FileName& second) {
    if (first.hash != second.hash) return false;
    std::array<uint64_t, 4> a{};
    std::array<uint64_t, 4> b{};
    std::memcpy(a.data(), first.folded.data(), sizeof a);
    std::memcpy(b.data(), second.folded.data(), sizeof b);
    return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0;
}

bool name_before(const FileName& first, const FileName& second) {
    if (first.hash != second.hash) return first.hash < second.hash;
    return std::memcmp(first.folded.data(), second.folded.data(), name_columns) < 0;
}

void combine(NameSummary& into, const NameSummary& from) {
    if (!into.several) into.several = from.several || into.spelling != from.spelling;
    into.count += from.count;
}

size_t slots_for(size_t names) {
    size_t slots = 16;
    while (slots < 2 * names) slots *= 2;
    return slots;
}

bool write_name(dos::Stream& run, const FileName& name) {
    char bytes[run_name_bytes];
    char* at = bytes;
    std::memcpy(at, &name.hash, 8);
    std::memcpy(at += 8, name.folded.data(), name_columns);
    std::memcpy(at += name_columns, &name.summary.spelling, 4);
    at[4] = name.summary.several ? '1' : '0';
    std::memcpy(at + 5, &name.summary.count, 8);
    return run.write(std::string_view(bytes, run_name_bytes));
}

// One sorted source of a merge: a run read back, or the held names in order.
struct MergeSource {
    std::unique_ptr<dos::Stream> stream;
    std::string path;
    std::span<const uint8_t> rest;  // of the block read last
    size_t shard = 0;               // the held names: the shard and the name next
    size_t next_held = 0;
    FileName name;
    bool live = false;
};

// Reads the next name of a run; false at its end, failed set when the run could not be read
// or was cut short.
bool read_name(MergeSource& source, bool& failed) {
    char bytes[run_name_bytes];
    size_t have = read_record(*source.stream, source.rest, bytes, run_name_bytes);
    if (have < run_name_bytes) {
        failed = have > 0 || source.stream->read_failed();
        return false;
    }
    const char* at = bytes;
    std::memcpy(&source.name.hash, at, 8);
    std::memcpy(source.name.folded.data(), at += 8, name_columns);
    source.name.folded[name_columns] = ' ';
    std::memcpy(&source.name.summary.spelling, at += name_columns, 4);
    source.name.summary.several = at[4] == '1';
    std::memcpy(&source.name.summary.count, at + 5, 8);
    return true;
}

// The next name of a source; false at its end, failed set when a run could not be read.
bool advance(NameTable& table, MergeSource& source, bool& failed) {
    if (source.stream) return source.live = read_name(source, failed);
    while (source.shard < name_shards &&
           source.next_held == table.shards[source.shard].held.size()) {
        ++source.shard;
        source.next_held = 0;
    }
    source.live = source.shard < name_shards;
    if (source.live) source.name = table.shards[source.shard].held.names()[source.next_held++];
    return source.live;
}

// Puts every shard's names in order, the shards shared among the threads.
void sort_shards(NameTable& table) {
    size_t count = std::max<size_t>(1, std::min(table.threads, name_shards));
    auto sort_share = [&table, count](size_t first) {
        for (size_t k = first; k < name_shards; k += count) table.shards[k].held.sort();
    };
    std::vector<std::thread> sorting;
    for (size_t k = 1; k < count; ++k) start_or_do(sorting, [&sort_share, k] { sort_share(k); });
    sort_share(0);
    for (std::thread& thread : sorting) thread.join();
}

// Merges the runs and the held names, handing each folded name on once, in hash order.
RunEnd merge_names(NameTable& table, const std::function<bool(const FileName&)>& take) {
    sort_shards(table);
    std::vector<MergeSource> sources(table.runs.size() + 1);
    bool failed = false;
    for (size_t k = 0; k < table.runs.size(); ++k) {
        sources[k].path = table.runs[k];
        sources[k].stream = table.services.open(table.runs[k], "rb");
        if (!sources[k].stream)
            return could_not(table.services, Trouble::open_work, sources[k].path);
    }
    for (MergeSource& source : sources) {
        advance(table, source, failed);
        if (failed) return could_not(table.services, Trouble::read_input, source.path);
    }
    FileName merged;
    for (;;) {
        MergeSource* least = nullptr;
        for (MergeSource& source : sources) {
            if (source.live && (!least || name_before(source.name, least->name))) least = &source;
        }
        if (!least) break;
        merged = least->name;
        merged.summary = NameSummary{least->name.summary.spelling, false, 0};
        for (MergeSource& source : sources) {
            if (!source.live || !same_name(source.name, merged)) continue;
            combine(merged.summary, source.name.summary);
            advance(table, source, failed);
            if (failed) return could_not(table.services, Trouble::read_input, source.path);
        }
        if (!take(merged)) return 1;
    }
    return std::nullopt;
}

void clear_held(NameTable& table) {
    for (NameTable::Shard& shard : table.shards) shard.held.clear();
    table.held_count = 0;
}

// Spills the held names, and every run so far with them when there are as many as are kept
// apart, into one new run.
RunEnd spill_names(NameTable& table) {
    std::string path = table.run_prefix + std::to_string(++table.runs_made);
    std::unique_ptr<dos::Stream> run = table.services.create_own_file(path, "wb");
    if (!run) return could_not(table.services, Trouble::open_work, path);
    std::vector<std::string> kept_runs;
    if (table.runs.size() < most_runs) {
        kept_runs = table.runs;
        table.runs.clear();
    }
    bool written = true;
    RunEnd end = merge_names(table, [&](const FileName& name) {
        written = write_name(*run, name) && written;
        return true;
    });
    if (end) return end;
    if (!run->close() || !written) return could_not(table.services, Trouble::write_work, path);
    for (const std::string& old : table.runs) table.services.remove(old);
    table.runs = std::move(kept_runs);
    table.runs.push_back(path);
    clear_held(table);
    return std::nullopt;
}

}  // namespace

bool NameSlots::add(const FileName& name) {
    if (2 * names_.size() >= slots_.size()) grow(names_.size() + 1);
    size_t slot = slot_of(name.hash);
    for (; slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
        FileName& known = names_[slots_[slot] - 1];
        if (same_name(known, name)) {
            combine(known.summary, name.summary);
            return false;
        }
    }
    names_.push_back(name);
    slots_[slot] = static_cast<uint32_t>(names_.size());
    return true;
}

void NameSlots::sort() {
    std::sort(names_.begin(), names_.end(), name_before);
    // The slots no longer lead to the names: the table is only read, then cleared.
    std::fill(slots_.begin(), slots_.end(), 0);
}

void NameSlots::clear() {
    names_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
}

void NameSlots::reserve(size_t names) {
    names_.reserve(names);
    slots_.assign(slots_for(names), 0);
}

size_t NameSlots::add_picked(std::span<const FileName> names, std::span<const uint32_t> picked) {
    // A table of the whole tree's names is far larger than the processor's caches, and a name's
    // slot and its entry were each a miss that the adding waited for. The slot of the name some
    // way ahead is fetched, and the entry of a nearer one whose slot has come in by then, so
    // that both are there when it is added. The slots do not move meanwhile: the room is made
    // first.
    constexpr size_t slot_ahead = 16;
    constexpr size_t entry_ahead = 8;
    if (2 * (names_.size() + picked.size()) > slots_.size()) grow(names_.size() + picked.size());
    size_t added = 0;
    for (size_t k = 0; k < picked.size(); ++k) {
        if (k + slot_ahead < picked.size())
            __builtin_prefetch(&slots_[slot_of(names[picked[k + slot_ahead]].hash)]);
        if (k + entry_ahead < picked.size()) {
            uint32_t known = slots_[slot_of(names[picked[k + entry_ahead]].hash)];
            if (known != 0) {
                // Both ends of the entry, which may lie across two lines of the cache.
                __builtin_prefetch(&names_[known - 1].hash);
                __builtin_prefetch(&names_[known - 1].summary.count);
            }
        }
        added += add(names[picked[k]]) ? 1 : 0;
    }
    return added;
}

void NameSlots::grow(size_t names) {
    slots_.assign(slots_for(names), 0);
    for (size_t k = 0; k < names_.size(); ++k) {
        size_t slot = names_[k].hash & (slots_.size() - 1);
        while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
        slots_[slot] = static_cast<uint32_t>(k + 1);
    }
}

NameTable::NameTable(dos::Services& services_, std::string run_prefix_, size_t budget_,
                     size_t threads_)
    : services(services_), run_prefix(std::move(run_prefix_)), budget(budget_), threads(threads_) {
    // Each shard's room for its part of the budget at once, so that none doubles on the way.
    for (Shard& shard : shards) shard.held.reserve(budget / held_name_bytes / name_shards);
}

void add_file_names(NameTable& table, std::span<const FileName> file_names) {
    // Each shard locked once for all the file's names in it: the names put in shard order by
    // counting, in two passes over them (a sort took 1 % of the run).
    std::array<size_t, name_shards + 1> starts{};
    for (const FileName& name : file_names) ++starts[shard_of(name.hash) + 1];
    for (size_t shard = 0; shard < name_shards; ++shard) starts[shard + 1] += starts[shard];
    std::vector<uint32_t> by_shard(file_names.size());
    std::array<size_t, name_shards> next{};
    std::copy(starts.begin(), starts.end() - 1, next.begin());
    for (size_t k = 0; k < file_names.size(); ++k)
        by_shard[next[shard_of(file_names[k].hash)]++] = static_cast<uint32_t>(k);
    size_t added = 0;
    for (size_t shard = 0; shard < name_shards; ++shard) {
        if (starts[shard] == starts[shard + 1]) continue;
        NameSlots& held = table.shards[shard].held;
        std::span<const uint32_t> picked(by_shard.data() + starts[shard],
                                         starts[shard + 1] - starts[shard]);
        std::lock_guard<std::mutex> hold(table.shards[shard].lock);
        added += held.add_picked(file_names, picked);
    }
    table.held_count += added;
}

RunEnd spill_names_over_budget(NameTable& table) {
    if (table.held_count * held_name_bytes <= table.budget) return std::nullopt;
    std::vector<std::unique_lock<std::mutex>> holds;
    for (NameTable::Shard& shard : table.shards) holds.emplace_back(shard.lock);
    return spill_names(table);
}

RunEnd wanted_names(NameTable& table, bool unlimited, uint64_t most_places,
                    std::vector<std::string>& wanted) {
    RunEnd end = merge_names(table, [&](const FileName& name) {
        if (name.summary.several || (!unlimited && name.summary.count > most_places))
            wanted.emplace_back(name.folded.data(), name_columns);
        return true;
    });
    for (const std::string& run : table.runs) table.services.remove(run);
    table.runs.clear();
    for (NameTable::Shard& shard : table.shards) shard.held = NameSlots();
    table.held_count = 0;
    std::sort(wanted.begin(), wanted.end());
    return end;
}

}  // namespace korvel
