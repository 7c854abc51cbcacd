// SPDX-License-Identifier: BSD-2-Clause
// The runs of the temporary files and the merge passes between them.
#include "run_files.h"

#include <algorithm>

#include "range_merge.h"

namespace sort_filter {

// Merge passes leave both totals alone, so the average still holds after them; with no lines added
// it is 0, not a division by zero.
uint64_t RunFiles::average_line() const {
    return lines_ == 0 ? 0 : decoded_ / lines_;
}

// Ten runs with a fan_in of 4 become three, from groups of 4, 4 and 2. A fan_in of 0 would never
// advance the loop.
bool RunFiles::merge_pass(size_t fan_in, std::span<uint8_t> arena, const LineOrder& order,
                          std::string& error) {
    TemporaryFile* target = other(error);
    if (target == nullptr) return false;
    std::vector<Run> merged;
    uint64_t end = 0;
    for (size_t first = 0; first < runs_.size(); first += fan_in) {
        RangeMerge merge;
        merge.run_fd = current_fd();
        size_t count = std::min(fan_in, runs_.size() - first);
        merge.runs = {runs_.data() + first, count};
        if (!indexes_.empty()) merge.indexes = {indexes_.data() + first, count};
        merge.memory = arena;
        merge.order = order;
        merge.threads = 1;
        merge.target_fd = target->fd();
        // Merged runs lie back to back from offset 0, each starting where the one before ended.
        merge.target_offset = end;
        merge.what = "temporary file";
        uint64_t size = 0;
        if (!merge_in_ranges(merge, size, error)) return false;
        merged.push_back({end, size});
        end += size;
    }
    // Every group reads from this file, so it is emptied only after the last merge; until then
    // runs_ and current_ still describe the source.
    if (!files_[current_].clear(error)) return false;
    current_ = 1 - current_;
    runs_ = std::move(merged);
    // With no indexes left, the next pass hands its runs over as plain ones.
    indexes_.clear();
    end_ = end;
    return true;
}

TemporaryFile* RunFiles::other(std::string& error) {
    TemporaryFile& file = files_[1 - current_];
    if (!file.is_open() && !file.create(directory_, error)) return nullptr;
    return &file;
}

}  // namespace sort_filter
