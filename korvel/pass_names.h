// SPDX-License-Identifier: BSD-2-Clause
// The names the check in two passes learns in its first pass: for each folded name its first
// spelling, whether it has another, and its count, held in memory up to a budget and beyond it
// spilled in sorted runs, so that the names of a tree of any size fit.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "run_messages.h"

namespace korvel {

struct NameSummary {
    uint32_t spelling = 0;  // the first seen, as the mask of its small letters
    bool several = false;   // another spelling was seen
    uint64_t count = 0;
};

// A name's summary with its folded columns and their hash, as a file's scan finds it and as
// the table holds it.
struct FileName {
    uint64_t hash = 0;
    std::array<char, 32> folded{};  // 31 columns and a blank
    NameSummary summary;
};

// The names of a table in the order of their hashes, each in the slot of its hash or after it.
// Adding a name counted before combines the two.
class NameSlots {
public:
    // Adds the name; true when it is new.
    bool add(const FileName& name);
    // Adds names[k] for each k of picked, in that order; how many were new.
    size_t add_picked(std::span<const FileName> names, std::span<const uint32_t> picked);
    // The names as added, or in order after sort().
    std::span<const FileName> names() const { return names_; }
    size_t size() const { return names_.size(); }
    // In the order of their hashes and folded columns: the order of a run.
    void sort();
    void clear();
    void reserve(size_t names);

private:
    void grow(size_t names);
    size_t slot_of(uint64_t hash) const { return hash & (slots_.size() - 1); }
    std::vector<FileName> names_;
    std::vector<uint32_t> slots_;  // the index of a name and 1, or 0 where none is
};

inline constexpr size_t name_shards = 64;

struct NameTable {
    NameTable(dos::Services& services_, std::string run_prefix_, size_t budget_, size_t threads_);

    dos::Services& services;
    std::string run_prefix;  // a run's path is this and its number
    size_t budget;           // bytes of names held before they are spilled
    size_t threads;          // how many may sort the shards for a spill
    // The held names in shards by the top bits of their hashes, each added to by the files'
    // threads under its lock; the order in which files add names changes no count and no
    // verdict.
    struct Shard {
        std::mutex lock;
        NameSlots held;
    };
    std::array<Shard, name_shards> shards;
    std::atomic<size_t> held_count = 0;
    std::vector<std::string> runs;  // the paths of the spilled runs, oldest first
    size_t runs_made = 0;
};

// Adds one file's names; any thread may.
void add_file_names(NameTable& table, std::span<const FileName> file_names);

// Spills the held names when they are over the budget, while no thread adds any; a run that
// could not be written ends the run (the status).
RunEnd spill_names_over_budget(NameTable& table);

// The folded names whose places the second pass collects, in byte order: those written in more
// than one way and, without /U, those with more places than one name may have. The runs are
// deleted and the held names let go.
RunEnd wanted_names(NameTable& table, bool unlimited, uint64_t most_places,
                    std::vector<std::string>& wanted);

}  // namespace korvel
