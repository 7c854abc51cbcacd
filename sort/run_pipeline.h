// SPDX-License-Identifier: BSD-2-Clause
// Runs formed from SORT's input: read into the arena, sorted, and spilled to the temporary
// files, with the reading of one run, the sorting of the one before and the writing of the one
// before that overlapped where the arena allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "line_order.h"
#include "run_files.h"
#include "run_forming.h"

namespace sort_filter {

enum class NextRun {
    spilled,   // a run went to the temporary files (or is on its way there); more may follow
    only_run,  // the whole input is one run, sorted in the arena: write_only_run() writes it
    ended,     // the input has ended and every run is written
    failed,    // error set
};

class RunPipeline {
public:
    // arena: a multiple of 16 bytes of at most largest_run_data, aligned for SortEntry;
    // write_buffer for the spills. large_file: the input is known not to fit the arena, so
    // that its first run too is written while the next is read.
    RunPipeline(std::span<uint8_t> arena, std::span<uint8_t> write_buffer, const LineOrder& order,
                unsigned threads, RunFiles& files, bool large_file);
    ~RunPipeline();
    RunPipeline(const RunPipeline&) = delete;
    RunPipeline& operator=(const RunPipeline&) = delete;

    NextRun next_run(int input, std::string& error);
    // After only_run: writes the run to output through the write buffer.
    bool write_only_run(int output, std::string& error);

private:
    class SpillWriter;
    class RunSorter;

    bool sort_half_behind(std::string& error);
    bool spill_current(Fill fill, int input, std::string& error);
    bool spill_long_line(int input, std::string& error);
    void move_on();

    std::span<uint8_t> write_buffer_;
    const LineOrder& order_;
    unsigned threads_;
    RunFiles& files_;
    // The first run has the whole arena, so that an input that fits is sorted without a
    // temporary file. Later runs take the halves in turn: one is written while the next is
    // read into the other and sorted.
    size_t half_;
    RunFormer whole_;
    RunFormer halves_[2];
    RunFormer* former_;
    std::unique_ptr<SpillWriter> spill_writer_;
    std::unique_ptr<RunSorter> run_sorter_;
};

}  // namespace sort_filter
