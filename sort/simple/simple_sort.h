// SPDX-License-Identifier: BSD-2-Clause
// The simple external sort, the reference the fast one is held to and the DOS SORT's work: lines
// gathered into runs within a fixed memory budget, each run sorted and spilled to a temporary
// file, the runs merged a few at a time into the output. Over the DOS services, for every host.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos.h"
#include "line_order.h"

namespace simple_sort {

// Text bytes of one run held in memory: with the merge's streams it keeps SORT within the
// conventional memory a DOS machine has left while KORVEL waits for it.
inline constexpr size_t run_budget = size_t{128} * 1024;
inline constexpr size_t least_run_budget = size_t{16} * 1024;
// Runs read at once by one merge, each with its handle and one stream block: a DOS program has
// 20 handles, five of them standard and a few inherited from the program that ran SORT (KORVEL
// keeps its survey file open), and a merge also writes one file.
inline constexpr size_t merge_width = 8;

// What a sort may use: the text of one run, the runs one merge reads, and the block of each
// stream, which the memory of the merge must hold.
struct Budget {
    size_t run = run_budget;
    size_t least_run = least_run_budget;
    size_t width = merge_width;
    size_t stream_block = 0;
};

// Called with the path of each new run file before it is made: a host that can be stopped
// midway removes it then.
using RemoveWhenBroken = void (*)(std::string_view path);

// The temporary files of one sort, removed when it ends however it ends.
class RunFiles {
public:
    RunFiles(dos::Services& services, std::string directory,
             RemoveWhenBroken remove_when_broken = nullptr)
        : services_(services),
          directory_(std::move(directory)),
          remove_when_broken_(remove_when_broken) {}
    ~RunFiles();
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    // A new run file for writing; nullptr when none could be made.
    std::unique_ptr<dos::Stream> create(std::string& path);
    std::unique_ptr<dos::Stream> reopen(const std::string& path);
    void remove(const std::string& path);

private:
    dos::Services& services_;
    std::string directory_;
    RemoveWhenBroken remove_when_broken_;
    std::vector<std::string> paths_;
    unsigned next_number_ = 0;
};

// Sorts all of input into output within budget, or less when the memory left holds less;
// false with the reason in error.
bool sort_input(dos::Stream& input, dos::Stream& output, const sort_filter::LineOrder& order,
                RunFiles& runs, const Budget& budget, std::string& error);

}  // namespace simple_sort
