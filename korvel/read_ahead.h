// SPDX-License-Identifier: BSD-2-Clause
// A work file read ahead of its lines by a thread of its own (KORVEL_READ_AHEAD), so that the
// host has its blocks in memory by the time the lines are read, instead of the reading of the
// lines waiting for the disk and for the host's filling of its file cache.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "dos.h"

namespace korvel {

// Reads a file through a stream of its own, at most a window ahead of where the reading of its
// lines stands, and throws the bytes away: the lines are still read from the program's own
// stream, with its read errors where they are met. It reads no further than the first 1Ah,
// where the text of a work file ends, so that it reads nothing the lines' stream never reads.
class ReadAhead {
public:
    // How far the reading ahead runs before the lines, and how far the lines move on before it
    // goes on. Measured on KORVEL's 7.1 GB sorted work file of a 1 GB tree, read from the disk
    // of a busy host: 64 MiB took the report from 28.8 s to 18.3 s, and 256 MiB did no better
    // (19.9 s), while holding four times the file cache.
    static constexpr uint64_t default_window = uint64_t{64} * 1024 * 1024;
    static constexpr uint64_t default_step = uint64_t{8} * 1024 * 1024;

    explicit ReadAhead(uint64_t window = default_window, uint64_t step = default_step)
        : window_(window), step_(step) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { stop(); }

    // Starts reading the file ahead; false when it is not a plain file, could not be opened
    // again or no thread could start: the lines are then read as they are without.
    bool start(dos::Services& services, std::string_view path);

    // Stops the thread, which reads at most one block more: at the end of the lines, so that
    // nothing it meets is noted after what the lines' own stream met there.
    void stop();

    // The reading of the lines has taken size bytes more.
    void passed(size_t size) {
        // In the order of all such accesses (seq_cst), so that the thread going to sleep sees
        // the lines' new position or they see where it waits for them.
        uint64_t position = lines_at_.load(std::memory_order_relaxed) + size;
        lines_at_.store(position);
        if (position >= wake_at_.load()) wake();
    }

private:
    void read_ahead();
    void wake();

    uint64_t window_;
    uint64_t step_;
    std::unique_ptr<dos::Stream> in_;
    std::atomic<uint64_t> lines_at_{0};
    // Where the lines must come for the thread to be woken; past every position while it reads.
    std::atomic<uint64_t> wake_at_{UINT64_MAX};
    std::mutex lock_;
    std::condition_variable moved_;
    bool stopping_ = false;
    std::thread reader_;
};

}  // namespace korvel
