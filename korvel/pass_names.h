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
#include <unordered_map>
#include <vector>

#include "dos.h"
#include "run_messages.h"

namespace korvel {

struct NameSummary {
    uint32_t spelling = 0;  // the first seen, as the mask of its small letters
    bool several = false;   // another spelling was seen
    uint64_t count = 0;
};

// Looked up by a view of the folded-name field, without a copy of it.
struct FieldHash {
    using is_transparent = void;
    size_t operator()(std::string_view field) const { return std::hash<std::string_view>{}(field); }
};
using NameSummaries = std::unordered_map<std::string, NameSummary, FieldHash, std::equal_to<>>;
// Each wanted folded name with its rank among them in byte order.
struct WantedName {
    uint32_t number = 0;
};
using WantedNames = std::unordered_map<std::string, WantedName, FieldHash, std::equal_to<>>;

// Counts one occurrence, or a file's summary of a name, into summaries.
void add_name(NameSummaries& summaries, std::string_view folded, const NameSummary& seen);

inline constexpr size_t name_shards = 64;

struct NameTable {
    NameTable(dos::Services& services_, std::string run_prefix_, size_t budget_)
        : services(services_), run_prefix(std::move(run_prefix_)), budget(budget_) {}

    dos::Services& services;
    std::string run_prefix;  // a run's path is this and its number
    size_t budget;           // bytes of names held before they are spilled
    // The held names in shards by their hash, each added to by the files' threads under its
    // lock; the order in which files add names changes no count and no verdict.
    struct Shard {
        std::mutex lock;
        NameSummaries held;
    };
    std::array<Shard, name_shards> shards;
    std::atomic<size_t> held_count = 0;
    std::vector<std::string> runs;  // the paths of the spilled runs, oldest first
    size_t runs_made = 0;
};

// A file's summary of one name, its folded columns and their hash, as its scan finds it.
struct FileName {
    uint64_t hash = 0;
    std::array<char, 32> folded{};  // 31 columns and a blank
    NameSummary summary;
};

// Adds one file's names; any thread may.
void add_file_names(NameTable& table, std::span<const FileName> file_names);

// Spills the held names when they are over the budget, while no thread adds any; a run that
// could not be written ends the run (the status).
RunEnd spill_names_over_budget(NameTable& table);

// The folded names whose places the second pass collects: those written in more than one way
// and, without /U, those with more places than one name may have. The runs are deleted.
RunEnd wanted_names(NameTable& table, bool unlimited, uint64_t most_places, WantedNames& wanted);

}  // namespace korvel
