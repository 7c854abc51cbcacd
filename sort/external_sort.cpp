// Runs, spills and merge passes. One allocation of the budget serves the whole sort: a write
// buffer, and an arena that holds a run's lines and entries, and later the merge's buffers.
#include "external_sort.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <vector>

#include "block_io.h"
#include "in_memory_sort.h"
#include "merge.h"
#include "run_forming.h"

namespace sort_filter {
namespace {

constexpr size_t largest_write_buffer = 1 << 20;
constexpr size_t smallest_write_buffer = 4096;

class Memory {
public:
    explicit Memory(size_t size) : size_(size) {
        void* mapped =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapped);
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
    void add_run(uint64_t size) {
        runs_.push_back({end_, size});
        end_ += size;
    }

    // Merges the runs in groups of fan_in into the other file, which becomes the current one.
    bool merge_pass(size_t fan_in, std::span<uint8_t> arena, std::span<uint8_t> write_buffer,
                    const LineOrder& order, std::string& error) {
        TemporaryFile& target = files_[1 - current_];
        if (!target.is_open() && !target.create(directory_, error)) return false;
        BlockWriter writer(target.fd(), write_buffer.data(), write_buffer.size(), "temporary file");
        std::vector<Run> merged;
        uint64_t end = 0;
        for (size_t first = 0; first < runs_.size(); first += fan_in) {
            std::span<const Run> group(runs_.data() + first,
                                       std::min(fan_in, runs_.size() - first));
            writer.start_at(end);
            if (!merge_runs(current_fd(), group, arena, order, writer, error)) return false;
            if (!writer.flush()) {
                error = writer.error();
                return false;
            }
            merged.push_back({end, writer.position() - end});
            end = writer.position();
        }
        if (!files_[current_].clear(error)) return false;
        current_ = 1 - current_;
        runs_ = std::move(merged);
        end_ = end;
        return true;
    }

private:
    std::string directory_;
    TemporaryFile files_[2];
    int current_ = 0;
    std::vector<Run> runs_;
    uint64_t end_ = 0;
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

    RunFormer former(arena.data(), arena.size(), order);
    RunFiles files(settings.temporary_directory);
    for (;;) {
        Fill fill = former.fill(input);
        if (fill == Fill::failed) {
            error = failure_text("cannot read the input", errno);
            return false;
        }
        if (fill != Fill::long_line) {
            sort_run(former.entries(), former.data(), order, settings.threads);
        }
        if (fill == Fill::end && files.runs().empty()) {
            BlockWriter out(output, write_buffer, write_size, "the output");
            if (write_run(former.entries(), former.data(), order.descending, out)) return true;
            error = out.error();
            return false;
        }
        if (fill == Fill::long_line || !former.entries().empty()) {
            if (!files.open_current(error)) return false;
            uint64_t size = 0;
            if (fill == Fill::long_line) {
                BlockWriter spill(files.current_fd(), write_buffer, write_size, "temporary file");
                spill.start_at(files.end());
                if (!former.copy_long_line(input, spill) || !spill.flush()) {
                    error = spill.failed() ? spill.error()
                                           : failure_text("cannot read the input", errno);
                    return false;
                }
                size = spill.position() - files.end();
            } else if (!write_run_at(former.entries(), former.data(), order.descending,
                                     files.current_fd(), files.end(), {write_buffer, write_size},
                                     settings.threads, size, error)) {
                return false;
            }
            files.add_run(size);
        }
        if (fill == Fill::end) break;
        if (fill == Fill::full) former.carry();
    }

    size_t fan_in = merge_fan_in(arena.size());
    while (files.runs().size() > fan_in) {
        if (!files.merge_pass(fan_in, arena, {write_buffer, write_size}, order, error))
            return false;
    }
    BlockWriter out(output, write_buffer, write_size, "the output");
    if (!merge_runs(files.current_fd(), files.runs(), arena, order, out, error)) return false;
    if (out.flush()) return true;
    error = out.error();
    return false;
}

}  // namespace sort_filter
