// SPDX-License-Identifier: BSD-2-Clause
// The whole sort as the pipeline it is: runs formed, reduced to the merge's fan-in, merged by
// as many threads as pay, and written. One allocation of the budget serves the whole sort: a
// write buffer, and an arena that holds a run's lines and entries, and later the merge's buffers.
#include "external_sort.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "block_io.h"
#include "buffer_sizes.h"
#include "in_memory_sort.h"
#include "lines_in_place.h"
#include "merge.h"
#include "range_merge.h"
#include "run_files.h"
#include "run_pipeline.h"

namespace sort_filter {
namespace {

// Whether the output is the input file itself (SORT < f 1<> f): its lines cannot then be copied
// from where they lie, as the output overwrites them before they are copied.
bool output_is_input(int input, int output) {
    struct stat input_info;
    struct stat output_info;
    return ::fstat(input, &input_info) == 0 && ::fstat(output, &output_info) == 0 &&
           input_info.st_dev == output_info.st_dev && input_info.st_ino == output_info.st_ino;
}

// Lines of average length that each read buffer of a merge worker must hold.
constexpr uint64_t lines_a_read_buffer = 4;

class Memory {
public:
    explicit Memory(size_t size) : size_(size) {
        void* mapped =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
        // Huge pages where the system grants them: the first run then faults in 2 MiB at a
        // time, in a third of the time of small pages, and freeing it is quick.
        if (bytes_ != nullptr) madvise(bytes_, size, MADV_HUGEPAGE);
    }
    ~Memory() {
        if (bytes_ != nullptr) munmap(bytes_, size_);
    }
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    uint8_t* bytes() const { return bytes_; }

private:
    uint8_t* bytes_;
    size_t size_;
};

// The budget's one allocation: the write buffer, then the arena.
struct SortMemory {
    explicit SortMemory(size_t memory_budget)
        : write_size(write_buffer_size(memory_budget)),
          // Beyond the largest run, more memory would lie idle.
          budget(std::min(memory_budget, write_size + largest_run_data)),
          memory(budget) {}

    std::span<uint8_t> write_buffer() const { return {memory.bytes(), write_size}; }
    std::span<uint8_t> arena() const {
        return {memory.bytes() + write_size,
                std::min((budget - write_size) & ~size_t{15}, largest_run_data)};
    }

    size_t write_size;
    size_t budget;
    Memory memory;
};

// Whether output is a file that ranges can be written into at their places, from start on: a
// regular file at a known position, not opened for appending.
bool writes_in_place(int output, uint64_t& start) {
    struct stat status;
    if (fstat(output, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    int flags = fcntl(output, F_GETFL);
    if (flags < 0 || (flags & O_APPEND) != 0) return false;
    off_t position = lseek(output, 0, SEEK_CUR);
    if (position < 0) return false;
    start = static_cast<uint64_t>(position);
    return true;
}

// Whether input is a regular file with more bytes left than size.
bool outgrows(int input, size_t size) {
    struct stat status;
    if (fstat(input, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    off_t position = lseek(input, 0, SEEK_CUR);
    return position >= 0 && status.st_size - position > static_cast<off_t>(size);
}

// Runs formed from the whole input; only_run set when it is all one run, already written.
bool form_runs(int input, int output, const SortSettings& settings, const SortMemory& memory,
               RunFiles& files, bool large_file, bool& only_run, std::string& error) {
    RunPipeline pipeline(memory.arena(), memory.write_buffer(), settings.order, settings.threads,
                         files, large_file);
    for (;;) {
        switch (pipeline.next_run(input, error)) {
            case NextRun::spilled:
                continue;
            case NextRun::ended:
                return true;
            case NextRun::failed:
                return false;
            case NextRun::only_run:
                only_run = true;
                return pipeline.write_only_run(output, error);
        }
    }
}

// Merge passes until one merge can read every run. Each worker of a merge has its share of
// the arena, which bounds the runs it can read: a merge pass costs more than fewer workers do.
bool reduce_runs(RunFiles& files, std::span<uint8_t> arena, const LineOrder& order,
                 std::string& error) {
    size_t fan_in = std::max<size_t>(range_merge_fan_in(arena.size(), 1), 2);
    while (files.runs().size() > fan_in) {
        if (!files.merge_pass(fan_in, arena, order, error)) return false;
    }
    return true;
}

// The workers of the last merge. A worker's read buffers must also hold a few lines each: a
// line longer than its buffer is read from the file piece by piece, and costs more than the
// worker gains.
unsigned merge_threads(const RunFiles& files, size_t arena_size, unsigned threads) {
    size_t run_count = files.runs().size();
    while (threads > 1 &&
           (run_count > range_merge_fan_in(arena_size, threads) ||
            arena_size / threads / run_count < lines_a_read_buffer * files.average_line())) {
        --threads;
    }
    return threads;
}

// The last merge with several workers: each range written at its place in the output file,
// which is left positioned after them.
bool merge_into_output(RangeMerge& merge, int output, uint64_t start, std::string& error) {
    merge.target_fd = output;
    merge.target_offset = start;
    merge.what = "the output";
    uint64_t size = 0;
    if (!merge_in_ranges(merge, size, error)) return false;
    if (lseek(output, static_cast<off_t>(start + size), SEEK_SET) < 0) {
        error = failure_text("cannot write the output", errno);
        return false;
    }
    return true;
}

// A pipe takes its bytes in order: the ranges are merged into the other file, and each is
// copied out as soon as it and those before it are complete.
bool merge_through_file(RangeMerge& merge, RunFiles& files, BlockWriter& out, std::string& error) {
    TemporaryFile* merged = files.other(error);
    if (merged == nullptr) return false;
    merge.target_fd = merged->fd();
    merge.target_offset = 0;
    merge.what = "temporary file";
    merge.written = [&](uint64_t offset, uint64_t size, std::span<uint8_t> free) {
        return copy_range(merged->fd(), offset, size, free, out, "a temporary file", error);
    };
    uint64_t size = 0;
    return merge_in_ranges(merge, size, error);
}

// The runs merged onto the output: by one merge, or by ranges into the output file or through
// the other temporary file.
bool write_merged(RunFiles& files, const SortMemory& memory, const LineOrder& order,
                  unsigned threads, int output, std::string& error) {
    std::span<uint8_t> arena = memory.arena();
    BlockWriter out(output, memory.write_buffer().data(), memory.write_size, "the output");
    uint64_t start = 0;
    bool merged = false;
    if (threads == 1) {
        merged = merge_runs(files.current_fd(), files.runs(), arena, order, out, error);
    } else {
        RangeMerge merge;
        merge.run_fd = files.current_fd();
        merge.runs = files.runs();
        merge.indexes = files.indexes();
        merge.memory = arena;
        merge.order = order;
        merge.threads = threads;
        merged = writes_in_place(output, start) ? merge_into_output(merge, output, start, error)
                                                : merge_through_file(merge, files, out, error);
    }
    if (!merged) return false;
    if (out.flush()) return true;
    error = out.error();
    return false;
}

}  // namespace

bool sort_lines(int input, int output, const SortSettings& settings, std::string& error) {
    SortMemory memory(settings.memory_budget);
    if (memory.memory.bytes() == nullptr) {
        error = failure_text("cannot have " + std::to_string(memory.budget) + " bytes of memory",
                             errno);
        return false;
    }
    std::span<uint8_t> arena = memory.arena();
    bool large_file = outgrows(input, arena.size());
    // Long lines of such a file are sorted where they lie, without a temporary file, unless
    // the output is that file: then the input is read once, whole, before any line is written.
    if (large_file && !output_is_input(input, output)) {
        BlockWriter out(output, memory.write_buffer().data(), memory.write_size, "the output");
        InPlace in_place = sort_in_place(input, arena, settings.order, out, error);
        if (in_place != InPlace::declined) return in_place == InPlace::sorted;
    }
    RunFiles files(settings.temporary_directory);
    bool only_run = false;
    if (!form_runs(input, output, settings, memory, files, large_file, only_run, error)) {
        return false;
    }
    if (only_run) return true;
    if (!reduce_runs(files, arena, settings.order, error)) return false;
    unsigned threads = merge_threads(files, arena.size(), settings.threads);
    return write_merged(files, memory, settings.order, threads, output, error);
}

}  // namespace sort_filter
