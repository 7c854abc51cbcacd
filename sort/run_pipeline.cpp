// SPDX-License-Identifier: BSD-2-Clause
// The run pipeline: the halves of the arena in turn, a thread that sorts a half's full run while
// the next is read into the other half, and a thread that writes a sorted run meanwhile.
#include "run_pipeline.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "in_memory_sort.h"
#include "run_coding.h"

namespace sort_filter {

// A full run sorted on a thread of its own, so that the next run is read meanwhile.
class RunPipeline::RunSorter {
public:
    RunSorter() = default;
    ~RunSorter() { wait(); }
    RunSorter(const RunSorter&) = delete;
    RunSorter& operator=(const RunSorter&) = delete;

    // Starts sorting former's run, once the run sorted before is done.
    void start(RunFormer& former, const LineOrder& order, unsigned threads) {
        wait();
        {
            std::lock_guard lock(mutex_);
            sorted_ = false;
        }
        auto sort = [this, &former, &order, threads] {
            sort_run(former.entries(), former.data(), order, threads);
            if (marks_shared(threads)) {
                mark_shared(former.entries(), former.data(), order.descending, threads);
            }
            std::lock_guard lock(mutex_);
            sorted_ = true;
            done_.notify_all();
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
    // Waits, on any thread, until the run last started is sorted.
    void wait_sorted() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return sorted_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool sorted_ = true;
    std::thread thread_;
};

// The one writer of runs to the temporary file, on a thread of its own, so that the next run is
// read and sorted while a run is written.
// The one writer of runs to the temporary file, on a thread of its own, so that the next run is
// read and sorted while a run is written. A run is added to the files once it is written, as
// only then are its coded bytes known.
class RunPipeline::SpillWriter {
public:
    // marked: the runs' keys hold the bytes each line shares (mark_shared()).
    SpillWriter(std::span<uint8_t> buffer, bool reverse, bool marked, RunFiles& files)
        : buffer_(buffer), reverse_(reverse), marked_(marked), files_(files) {}
    ~SpillWriter() {
        if (thread_.joinable()) thread_.join();
    }
    SpillWriter(const SpillWriter&) = delete;
    SpillWriter& operator=(const SpillWriter&) = delete;

    // Starts writing the run at the files' end, once sorter (when given) has sorted it; the
    // previous write must be finished.
    void start(std::span<const SortEntry> entries, const uint8_t* data,
               RunSorter* sorter = nullptr) {
        int fd = files_.current_fd();
        uint64_t offset = files_.end();
        pending_ = true;
        auto write = [this, entries, data, fd, offset, sorter] {
            if (sorter != nullptr) sorter->wait_sorted();
            BlockWriter writer(fd, buffer_.data(), buffer_.size(), "temporary file");
            writer.start_at(offset);
            RunEncoder encoder(writer, index_);
            if (write_coded_run(entries, data, reverse_, marked_, writer, encoder)) {
                size_ = writer.position() - offset;
                lines_ = encoder.lines();
                decoded_ = encoder.decoded();
            } else {
                error_ = writer.error();
            }
        };
        try {
            thread_ = std::thread(write);
        } catch (const std::system_error&) {
            write();
        }
    }

    // Whether a run has been started and not yet added to the files.
    bool pending() const { return pending_; }

    // Waits for the run being written and adds it to the files; false with error set when
    // writing it failed.
    bool finish(std::string& error) {
        if (thread_.joinable()) thread_.join();
        if (!error_.empty()) {
            error = error_;
            return false;
        }
        if (pending_) files_.add_run(size_, lines_, decoded_, std::move(index_));
        pending_ = false;
        index_.clear();
        return true;
    }

private:
    std::span<uint8_t> buffer_;
    bool reverse_;
    bool marked_;
    RunFiles& files_;
    std::thread thread_;
    std::string error_;
    bool pending_ = false;
    RunIndex index_;
    uint64_t size_ = 0;
    uint64_t lines_ = 0;
    uint64_t decoded_ = 0;
};

RunPipeline::RunPipeline(std::span<uint8_t> arena, std::span<uint8_t> write_buffer,
                         const LineOrder& order, unsigned threads, RunFiles& files, bool large_file)
    : write_buffer_(write_buffer),
      order_(order),
      threads_(threads),
      files_(files),
      half_((arena.size() / 2) & ~size_t{15}),
      whole_(arena.data(), arena.size(), order),
      halves_{{arena.data(), half_, order}, {arena.data() + half_, half_, order}},
      former_(large_file ? &halves_[0] : &whole_),
      spill_writer_(std::make_unique<SpillWriter>(write_buffer, order.descending,
                                                  marks_shared(threads), files)),
      run_sorter_(std::make_unique<RunSorter>()) {}

// The writer may be waiting for the sorter: it goes first.
RunPipeline::~RunPipeline() {
    spill_writer_.reset();
}

NextRun RunPipeline::next_run(int input, std::string& error) {
    Fill fill = former_->fill(input);
    if (fill == Fill::failed) {
        error = failure_text("cannot read the input", errno);
        return NextRun::failed;
    }
    if (fill == Fill::full && former_ != &whole_) {
        return sort_half_behind(error) ? NextRun::spilled : NextRun::failed;
    }
    if (fill != Fill::long_line) sort_run(former_->entries(), former_->data(), order_, threads_);
    if (fill == Fill::end && files_.runs().empty() && !spill_writer_->pending()) {
        return NextRun::only_run;
    }
    if (!spill_current(fill, input, error)) return NextRun::failed;
    if (fill == Fill::end) return spill_writer_->finish(error) ? NextRun::ended : NextRun::failed;
    if (fill == Fill::full) move_on();
    return NextRun::spilled;
}

bool RunPipeline::write_only_run(int output, std::string& error) {
    BlockWriter out(output, write_buffer_.data(), write_buffer_.size(), "the output");
    if (write_run(former_->entries(), former_->data(), order_.descending, out)) return true;
    error = out.error();
    return false;
}

// The half's full run is sorted behind and written as soon as it is sorted, while the next is
// read into the other half once the spill writer is done with that half.
bool RunPipeline::sort_half_behind(std::string& error) {
    run_sorter_->start(*former_, order_, threads_);
    if (!spill_writer_->finish(error) || !files_.open_current(error)) return false;
    spill_writer_->start(former_->entries(), former_->data(), run_sorter_.get());
    RunFormer* next = former_ == &halves_[0] ? &halves_[1] : &halves_[0];
    next->start_after(*former_);
    former_ = next;
    return true;
}

// The run in the arena, or the long line it holds the start of, to the temporary files.
bool RunPipeline::spill_current(Fill fill, int input, std::string& error) {
    if (fill != Fill::long_line && former_->entries().empty()) return true;
    if (!spill_writer_->finish(error) || !files_.open_current(error)) return false;
    if (fill == Fill::long_line) return spill_long_line(input, error);
    if (marks_shared(threads_)) {
        mark_shared(former_->entries(), former_->data(), order_.descending, threads_);
    }
    spill_writer_->start(former_->entries(), former_->data());
    // The halves lie in the whole arena: its run must be out before they are used.
    return former_ != &whole_ || spill_writer_->finish(error);
}

bool RunPipeline::spill_long_line(int input, std::string& error) {
    BlockWriter spill(files_.current_fd(), write_buffer_.data(), write_buffer_.size(),
                      "temporary file");
    spill.start_at(files_.end());
    RunIndex index;
    RunEncoder encoder(spill, index);
    if (!encoder.start_whole_line() || !former_->copy_long_line(input, spill) || !spill.flush()) {
        error = spill.failed() ? spill.error() : failure_text("cannot read the input", errno);
        return false;
    }
    uint64_t size = spill.position() - files_.end();
    index.push_back({spill.position(), 1, size - 1});  // the run's end
    files_.add_run(size, 1, size - 1, std::move(index));
    return true;
}

// After the whole arena's full run: the next goes into a half, or into the whole again when
// the partial line left would not leave a half room for a run.
void RunPipeline::move_on() {
    RunFormer* next = former_ == &halves_[0] ? &halves_[1] : &halves_[0];
    if (former_ == &whole_ && !former_->carry_fits(half_)) next = &whole_;
    if (next == former_) {
        former_->carry();
    } else {
        next->start_after(*former_);
        former_ = next;
    }
}

}  // namespace sort_filter
