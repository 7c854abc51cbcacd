// SPDX-License-Identifier: BSD-2-Clause
// The places the second pass keeps, each as its name's rank and its entry, sorted in memory up
// to a budget and beyond it in sorted runs on disk, read back merged: the order of the sorted
// work file, with memory bounded whatever their number. A run holds each place as the bytes it
// shares with the place before it and the rest: sorted places of one name, spelling and file
// differ in their line numbers only, so the runs take a few bytes a place where the survey
// takes a line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "run_messages.h"

namespace korvel {

// A place as the store holds it: the rank of its folded name among the wanted names in
// hexadecimal, so that byte order puts the names in order, then the entry.
inline constexpr size_t rank_digits = 8;

std::string rank_field(uint32_t rank);
uint32_t rank_of(std::string_view place);

struct PlaceRun {
    std::unique_ptr<dos::Stream> stream;
    std::string path;
    std::string text;  // the place read last, which the next one begins with
    std::string_view line;
};

class PlaceStore {
public:
    // threads: how many may sort a run.
    PlaceStore(dos::Services& services, std::string run_prefix, size_t budget, size_t threads)
        : services_(services),
          run_prefix_(std::move(run_prefix)),
          budget_(budget),
          threads_(threads) {}
    PlaceStore(const PlaceStore&) = delete;
    PlaceStore& operator=(const PlaceStore&) = delete;
    // The runs go with the store.
    ~PlaceStore();

    // Adds places, each ended by a line end; a run that could not be written ends the run.
    RunEnd add(std::string_view places);
    // Ready to read the places in order: those of the runs from the first given on, and the
    // held places.
    RunEnd start_reading(size_t first = 0);
    // The next place in order, valid until the next call; nothing after the last, or when a run
    // could not be read (failure() then holds the status, after the message).
    std::optional<std::string_view> next();
    const RunEnd& failure() const { return failure_; }

private:
    RunEnd spill();
    RunEnd merge_into(const std::string& path, size_t first);
    bool advance(size_t source);

    dos::Services& services_;
    std::string run_prefix_;
    size_t budget_;
    size_t threads_;
    std::string held_;
    std::vector<std::string_view> sorted_;
    size_t next_sorted_ = 0;
    std::vector<std::string> run_paths_;
    size_t merged_runs_ = 0;  // the first runs, each made by a merge
    size_t runs_made_ = 0;
    // While reading: the runs, then the held places as the last source, and a heap of the
    // sources that still have a place, the least first.
    std::vector<PlaceRun> runs_;
    std::vector<size_t> heap_;
    std::optional<size_t> current_;  // the source of the place handed out last
    RunEnd failure_;
};

}  // namespace korvel
