// SPDX-License-Identifier: BSD-2-Clause
// SORT's two temporary files and the runs in them: runs are appended to the current one; a
// merge pass writes its runs to the other, then the current one is emptied and they change places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "block_io.h"
#include "line_order.h"
#include "merge.h"
#include "run_coding.h"

namespace sort_filter {

class RunFiles {
public:
    explicit RunFiles(std::string directory) : directory_(std::move(directory)) {}

    bool open_current(std::string& error) {
        return files_[current_].is_open() || files_[current_].create(directory_, error);
    }
    int current_fd() const { return files_[current_].fd(); }
    const std::vector<Run>& runs() const { return runs_; }
    uint64_t end() const { return end_; }
    // A front-coded run of lines, decoded bytes of them, at the end.
    void add_run(uint64_t size, uint64_t lines, uint64_t decoded, RunIndex index) {
        runs_.push_back({end_, size, true, end_});
        indexes_.push_back(std::move(index));
        end_ += size;
        lines_ += lines;
        decoded_ += decoded;
    }
    // The block index of each front-coded run; empty once a merge pass has written them plain.
    const std::vector<RunIndex>& indexes() const { return indexes_; }
    // Bytes of an average line, its end included.
    uint64_t average_line() const;

    // Merges the runs in groups of fan_in into the other file, which becomes the current one.
    bool merge_pass(size_t fan_in, std::span<uint8_t> arena, const LineOrder& order,
                    std::string& error);

    // The file that is not the current one, made when first needed; null with error set.
    TemporaryFile* other(std::string& error);

private:
    std::string directory_;
    TemporaryFile files_[2];
    int current_ = 0;
    std::vector<Run> runs_;
    std::vector<RunIndex> indexes_;
    uint64_t end_ = 0;
    uint64_t lines_ = 0;    // in the runs as first written
    uint64_t decoded_ = 0;  // their bytes as lines
};

}  // namespace sort_filter
