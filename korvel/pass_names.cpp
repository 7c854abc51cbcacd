// SPDX-License-Identifier: BSD-2-Clause
// The first pass's table of names and its sorted runs: a run is one line a name, its folded
// field, its first spelling's mask in eight hexadecimal digits, "1" when it has another
// spelling or else "0", and its count.
#include "pass_names.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "line_reader.h"
#include "name_record.h"

namespace korvel {

namespace {

// A held name's bytes as the heap holds them: both fields, the node and its bucket (measured
// with glibc's allocator, rounded up).
constexpr size_t held_name_bytes = 144;
// Runs kept apart before they are merged into one, so that a merge never holds more open.
constexpr size_t most_runs = 16;
constexpr size_t mask_digits = 8;
constexpr size_t flag_column = name_columns + mask_digits;
constexpr std::string_view hex_digits = "0123456789abcdef";

void combine(NameSummary& into, const NameSummary& from) {
    if (!into.several) into.several = from.several || into.spelling != from.spelling;
    into.count += from.count;
}

// One sorted source of a merge: a run read back, or the held names in order.
struct MergeSource {
    std::unique_ptr<dos::Stream> stream;
    std::string path;
    LineReader reader;
    std::vector<std::pair<std::string_view, const NameSummary*>> held;
    size_t next_held = 0;
    std::string_view folded;
    NameSummary summary;
    bool live = false;
};

// The next name of a source; false at its end, failed set when a run could not be read.
bool advance(MergeSource& source, bool& failed) {
    if (!source.stream) {
        source.live = source.next_held < source.held.size();
        if (source.live) {
            source.folded = source.held[source.next_held].first;
            source.summary = *source.held[source.next_held].second;
            ++source.next_held;
        }
        return source.live;
    }
    std::string_view line;
    source.live = read_line(*source.stream, source.reader, line) && line.size() > flag_column;
    if (!source.live) {
        failed = source.stream->read_failed();
        return false;
    }
    source.folded = line.substr(0, name_columns);
    source.summary.spelling = 0;
    for (char digit : line.substr(name_columns, mask_digits)) {
        source.summary.spelling =
            source.summary.spelling << 4 | static_cast<uint32_t>(hex_digits.find(digit));
    }
    source.summary.several = line[flag_column] == '1';
    source.summary.count = 0;
    for (char digit : line.substr(flag_column + 1))
        source.summary.count = source.summary.count * 10 + static_cast<uint64_t>(digit - '0');
    return true;
}

// Merges the runs and the held names, handing each folded name on once, in byte order.
RunEnd merge_names(NameTable& table,
                   const std::function<bool(std::string_view, const NameSummary&)>& take) {
    std::vector<MergeSource> sources(table.runs.size() + 1);
    bool failed = false;
    for (size_t k = 0; k < table.runs.size(); ++k) {
        sources[k].path = table.runs[k];
        sources[k].stream = table.services.open(table.runs[k], "rb");
        if (!sources[k].stream)
            return could_not(table.services, Trouble::open_work, sources[k].path);
    }
    MergeSource& held = sources.back();
    for (NameTable::Shard& shard : table.shards) {
        for (const auto& [folded, summary] : shard.held) held.held.emplace_back(folded, &summary);
    }
    std::sort(held.held.begin(), held.held.end());
    for (MergeSource& source : sources) advance(source, failed);
    std::string folded;
    NameSummary merged;
    for (;;) {
        MergeSource* least = nullptr;
        for (MergeSource& source : sources) {
            if (source.live && (!least || source.folded < least->folded)) least = &source;
        }
        if (!least) break;
        folded.assign(least->folded);
        merged = NameSummary{};
        for (MergeSource& source : sources) {
            if (!source.live || source.folded != folded) continue;
            if (merged.count == 0) merged.spelling = source.summary.spelling;
            combine(merged, source.summary);
            advance(source, failed);
            if (failed) return could_not(table.services, Trouble::read_input, source.path);
        }
        if (!take(folded, merged)) return 1;
    }
    return std::nullopt;
}

// Spills the held names, and every run so far with them, into one new run.
RunEnd spill_names(NameTable& table) {
    std::string path = table.run_prefix + std::to_string(++table.runs_made);
    std::unique_ptr<dos::Stream> run = table.services.create_own_file(path, "wb");
    if (!run) return could_not(table.services, Trouble::open_work, path);
    std::vector<std::string> kept_runs;
    if (table.runs.size() < most_runs) {
        kept_runs = table.runs;
        table.runs.clear();
    }
    std::string line;
    bool written = true;
    RunEnd end = merge_names(table, [&](std::string_view folded, const NameSummary& summary) {
        line.assign(folded);
        for (size_t k = mask_digits; k-- > 0;)
            line.push_back(hex_digits[summary.spelling >> (4 * k) & 0xF]);
        line.append(summary.several ? "1" : "0");
        line.append(std::to_string(summary.count)).append("\n");
        written = run->write(line);
        return true;
    });
    if (end) return end;
    if (!run->close() || !written) return could_not(table.services, Trouble::write_work, path);
    for (const std::string& old : table.runs) table.services.remove(old);
    table.runs = std::move(kept_runs);
    table.runs.push_back(path);
    for (NameTable::Shard& shard : table.shards) shard.held.clear();
    table.held_count = 0;
    return std::nullopt;
}

}  // namespace

void add_name(NameSummaries& summaries, std::string_view folded, const NameSummary& seen) {
    auto known = summaries.find(folded);
    if (known == summaries.end()) {
        summaries.emplace(std::string(folded), seen);
        return;
    }
    combine(known->second, seen);
}

void add_file_names(NameTable& table, std::span<const FileName> file_names) {
    // Each shard locked once for all the file's names in it.
    std::vector<uint32_t> by_shard(file_names.size());
    for (size_t k = 0; k < file_names.size(); ++k) by_shard[k] = static_cast<uint32_t>(k);
    auto shard_of = [&file_names](uint32_t k) { return file_names[k].hash % name_shards; };
    std::sort(by_shard.begin(), by_shard.end(),
              [&shard_of](uint32_t a, uint32_t b) { return shard_of(a) < shard_of(b); });
    size_t added = 0;
    for (size_t k = 0; k < by_shard.size();) {
        NameTable::Shard& shard = table.shards[shard_of(by_shard[k])];
        std::lock_guard<std::mutex> hold(shard.lock);
        size_t before = shard.held.size();
        size_t end = k;
        for (; end < by_shard.size() && shard_of(by_shard[end]) == shard_of(by_shard[k]); ++end) {
            const FileName& name = file_names[by_shard[end]];
            add_name(shard.held, std::string_view(name.folded.data(), name_columns), name.summary);
        }
        added += shard.held.size() - before;
        k = end;
    }
    table.held_count += added;
}

RunEnd spill_names_over_budget(NameTable& table) {
    if (table.held_count * held_name_bytes <= table.budget) return std::nullopt;
    std::vector<std::unique_lock<std::mutex>> holds;
    for (NameTable::Shard& shard : table.shards) holds.emplace_back(shard.lock);
    return spill_names(table);
}

RunEnd wanted_names(NameTable& table, bool unlimited, uint64_t most_places, WantedNames& wanted) {
    RunEnd end = merge_names(table, [&](std::string_view folded, const NameSummary& summary) {
        if (summary.several || (!unlimited && summary.count > most_places)) {
            auto number = static_cast<uint32_t>(wanted.size());
            wanted.emplace(folded, WantedName{number});
        }
        return true;
    });
    for (const std::string& run : table.runs) table.services.remove(run);
    table.runs.clear();
    for (NameTable::Shard& shard : table.shards) shard.held.clear();
    return end;
}

}  // namespace korvel
