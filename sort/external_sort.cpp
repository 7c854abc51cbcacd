// SPDX-License-Identifier: BSD-2-Clause
// Runs, spills and merge passes. One allocation of the budget serves the whole sort: a write
// buffer, and an arena that holds a run's lines and entries, and later the merge's buffers.
#include "external_sort.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "block_io.h"
#include "in_memory_sort.h"
#include "lines_in_place.h"
#include "merge.h"
#include "range_merge.h"
#include "run_forming.h"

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

constexpr size_t largest_write_buffer = 1 << 20;
constexpr size_t smallest_write_buffer = 4096;
// Lines of average length that each read buffer of a merge worker must hold.
constexpr uint64_t lines_a_read_buffer = 4;

class Memory {
public:
    explicit Memory(size_t size) : size_(size) {
        void* mapped =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
        // Huge pages where the system grants them: the first run then faults in 2 MiB at a
        // time (63 MB of work records read in 18 ms instead of 48), and freeing it is quick.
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

// The temporary files: runs are appended to the current one; a merge pass writes its runs to
// the other, then the current one is emptied and they change places.
class RunFiles {
public:
    explicit RunFiles(const std::string& directory) : directory_(directory) {}

    bool open_current(std::string& error) {
        return files_[current_].is_open() || files_[current_].create(directory_, error);
    }
    int current_fd() const { return files_[current_].fd(); }
    std::vector<Run>& runs() { return runs_; }
    uint64_t end() const { return end_; }
    void add_run(uint64_t size, uint64_t lines) {
        runs_.push_back({end_, size});
        end_ += size;
        lines_ += lines;
    }
    // Bytes of an average line, its end included.
    uint64_t average_line() const {
        uint64_t bytes = 0;
        for (const Run& run : runs_) bytes += run.size;
        return lines_ == 0 ? 0 : bytes / lines_;
    }

    // Merges the runs in groups of fan_in into the other file, which becomes the current one.
    bool merge_pass(size_t fan_in, std::span<uint8_t> arena, const LineOrder& order,
                    unsigned threads, std::string& error) {
        TemporaryFile* target = other(error);
        if (target == nullptr) return false;
        std::vector<Run> merged;
        uint64_t end = 0;
        for (size_t first = 0; first < runs_.size(); first += fan_in) {
            std::span<const Run> group(runs_.data() + first,
                                       std::min(fan_in, runs_.size() - first));
            uint64_t size = 0;
            if (!merge_in_ranges(current_fd(), group, arena, order, threads, target->fd(), end,
                                 "temporary file", nullptr, size, error)) {
                return false;
            }
            merged.push_back({end, size});
            end += size;
        }
        if (!files_[current_].clear(error)) return false;
        current_ = 1 - current_;
        runs_ = std::move(merged);
        end_ = end;
        return true;
    }

    // The file that is not the current one, made when first needed; null with error set.
    TemporaryFile* other(std::string& error) {
        TemporaryFile& file = files_[1 - current_];
        if (!file.is_open() && !file.create(directory_, error)) return nullptr;
        return &file;
    }

private:
    std::string directory_;
    TemporaryFile files_[2];
    int current_ = 0;
    std::vector<Run> runs_;
    uint64_t end_ = 0;
    uint64_t lines_ = 0;  // in the runs as first written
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

// The one writer of runs to the temporary file, on a thread of its own, so that the next run is
// read and sorted while a run is written.
class SpillWriter {
public:
    SpillWriter(std::span<uint8_t> buffer, bool reverse) : buffer_(buffer), reverse_(reverse) {}
    ~SpillWriter() {
        if (thread_.joinable()) thread_.join();
    }
    SpillWriter(const SpillWriter&) = delete;
    SpillWriter& operator=(const SpillWriter&) = delete;

    // Starts writing the run at offset; the previous write must be finished.
    void start(std::span<const SortEntry> entries, const uint8_t* data, int fd, uint64_t offset) {
        auto write = [this, entries, data, fd, offset] {
            BlockWriter writer(fd, buffer_.data(), buffer_.size(), "temporary file");
            writer.start_at(offset);
            if (!write_run(entries, data, reverse_, writer)) error_ = writer.error();
        };
        try {
            thread_ = std::thread(write);
        } catch (const std::system_error&) {
            write();
        }
    }

    // Waits for the run being written; false with error set when writing it failed.
    bool finish(std::string& error) {
        if (thread_.joinable()) thread_.join();
        if (error_.empty()) return true;
        error = error_;
        return false;
    }

private:
    std::span<uint8_t> buffer_;
    bool reverse_;
    std::thread thread_;
    std::string error_;
};

// A full run sorted on a thread of its own, so that the next run is read meanwhile.
class RunSorter {
public:
    RunSorter() = default;
    ~RunSorter() { wait(); }
    RunSorter(const RunSorter&) = delete;
    RunSorter& operator=(const RunSorter&) = delete;

    void start(RunFormer& former, const LineOrder& order, unsigned threads) {
        auto sort = [&former, &order, threads] {
            sort_run(former.entries(), former.data(), order, threads);
        };
        try {
            thread_ = std::thread(sort);
        } catch (const std::system_error&) {
            sort();
        }
    }
    void wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace

bool sort_lines(int input, int output, const SortSettings& settings, std::string& error) {
    const LineOrder& order = settings.order;
    // A whole number of pages, which keeps the arena after it aligned for its entries.
    size_t write_size =
        std::clamp(settings.memory_budget / 16, smallest_write_buffer, largest_write_buffer) &
        ~(smallest_write_buffer - 1);
    // Beyond the largest run, more memory would lie idle.
    size_t budget = std::min(settings.memory_budget, write_size + largest_run_data);
    Memory memory(budget);
    if (memory.bytes() == nullptr) {
        error = failure_text("cannot have " + std::to_string(budget) + " bytes of memory", errno);
        return false;
    }
    uint8_t* write_buffer = memory.bytes();
    size_t arena_size = std::min((budget - write_size) & ~size_t{15}, largest_run_data);
    std::span<uint8_t> arena(memory.bytes() + write_size, arena_size);

    // The first run has the whole arena, so that an input that fits is sorted without a
    // temporary file. Later runs take the halves in turn: one is written while the next is
    // read into the other and sorted. A file known not to fit starts with a half, so that its
    // first run too is written while the next is read.
    size_t half = (arena.size() / 2) & ~size_t{15};
    RunFormer whole(arena.data(), arena.size(), order);
    RunFormer halves[2] = {{arena.data(), half, order}, {arena.data() + half, half, order}};
    bool large_file = outgrows(input, arena.size());
    // Long lines of such a file are sorted where they lie, without a temporary file, unless
    // the output is that file: then the input is read once, whole, before any line is written.
    if (large_file && !output_is_input(input, output)) {
        BlockWriter out(output, write_buffer, write_size, "the output");
        InPlace in_place = sort_in_place(input, arena, order, out, error);
        if (in_place != InPlace::declined) return in_place == InPlace::sorted;
    }
    RunFormer* former = large_file ? &halves[0] : &whole;
    RunFiles files(settings.temporary_directory);
    SpillWriter spill_writer({write_buffer, write_size}, order.descending);
    // A half's full run is sorted while the next run is read into the other half, once that
    // half's run is written; it is written itself when that read has ended.
    RunSorter run_sorter;
    RunFormer* sorting = nullptr;
    for (;;) {
        Fill fill = former->fill(input);
        if (fill == Fill::failed) {
            error = failure_text("cannot read the input", errno);
            return false;
        }
        if (sorting != nullptr) {
            run_sorter.wait();
            if (!files.open_current(error)) return false;
            spill_writer.start(sorting->entries(), sorting->data(), files.current_fd(),
                               files.end());
            files.add_run(sorting->run_bytes(), sorting->entries().size());
            sorting = nullptr;
        }
        if (fill == Fill::full && former != &whole) {
            run_sorter.start(*former, order, settings.threads);
            sorting = former;
            if (!spill_writer.finish(error)) return false;
            RunFormer* next = former == &halves[0] ? &halves[1] : &halves[0];
            next->start_after(*former);
            former = next;
            continue;
        }
        if (fill != Fill::long_line) {
            sort_run(former->entries(), former->data(), order, settings.threads);
        }
        if (fill == Fill::end && files.runs().empty()) {
            BlockWriter out(output, write_buffer, write_size, "the output");
            if (write_run(former->entries(), former->data(), order.descending, out)) return true;
            error = out.error();
            return false;
        }
        if (fill == Fill::long_line || !former->entries().empty()) {
            if (!spill_writer.finish(error) || !files.open_current(error)) return false;
            if (fill == Fill::long_line) {
                BlockWriter spill(files.current_fd(), write_buffer, write_size, "temporary file");
                spill.start_at(files.end());
                if (!former->copy_long_line(input, spill) || !spill.flush()) {
                    error = spill.failed() ? spill.error()
                                           : failure_text("cannot read the input", errno);
                    return false;
                }
                files.add_run(spill.position() - files.end(), 1);
            } else {
                spill_writer.start(former->entries(), former->data(), files.current_fd(),
                                   files.end());
                files.add_run(former->run_bytes(), former->entries().size());
                // The halves lie in the whole arena: its run must be out before they are used.
                if (former == &whole && !spill_writer.finish(error)) return false;
            }
        }
        if (fill == Fill::end) break;
        if (fill != Fill::full) continue;
        RunFormer* next = former == &halves[0] ? &halves[1] : &halves[0];
        if (former == &whole && !former->carry_fits(half)) next = &whole;
        if (next == former) {
            former->carry();
        } else {
            next->start_after(*former);
            former = next;
        }
    }
    if (!spill_writer.finish(error)) return false;

    // Each worker of a merge has its share of the arena, which bounds the runs it can read: a
    // merge pass costs more than fewer workers do.
    size_t fan_in = range_merge_fan_in(arena.size(), 1);
    while (files.runs().size() > fan_in) {
        if (!files.merge_pass(fan_in, arena, order, 1, error)) return false;
    }
    // A worker's read buffers must also hold a few lines each: a line longer than its buffer
    // is read from the file piece by piece, and costs more than the worker gains.
    unsigned threads = settings.threads;
    size_t run_count = files.runs().size();
    while (threads > 1 &&
           (run_count > range_merge_fan_in(arena.size(), threads) ||
            arena.size() / threads / run_count < lines_a_read_buffer * files.average_line())) {
        --threads;
    }
    BlockWriter out(output, write_buffer, write_size, "the output");
    uint64_t start = 0;
    if (threads == 1) {
        if (!merge_runs(files.current_fd(), files.runs(), arena, order, out, error)) return false;
    } else if (writes_in_place(output, start)) {
        uint64_t size = 0;
        if (!merge_in_ranges(files.current_fd(), files.runs(), arena, order, threads, output, start,
                             "the output", nullptr, size, error)) {
            return false;
        }
        if (lseek(output, static_cast<off_t>(start + size), SEEK_SET) < 0) {
            error = failure_text("cannot write the output", errno);
            return false;
        }
    } else {
        // A pipe takes its bytes in order: the ranges are merged into the other file, and each
        // is copied out as soon as it and those before it are complete.
        TemporaryFile* merged = files.other(error);
        if (merged == nullptr) return false;
        auto copy_out = [&](uint64_t offset, uint64_t size, std::span<uint8_t> free) {
            return copy_range(merged->fd(), offset, size, free, out, "a temporary file", error);
        };
        uint64_t size = 0;
        if (!merge_in_ranges(files.current_fd(), files.runs(), arena, order, threads, merged->fd(),
                             0, "temporary file", copy_out, size, error)) {
            return false;
        }
    }
    if (out.flush()) return true;
    error = out.error();
    return false;
}

}  // namespace sort_filter
