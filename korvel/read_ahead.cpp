// SPDX-License-Identifier: BSD-2-Clause
// The reading ahead: the thread reads block after block while it is less than a window ahead of
// the lines, and sleeps until they have come a step nearer.
#include "read_ahead.h"

#include <cstring>
#include <span>
#include <system_error>

namespace korvel {

namespace {

constexpr char dos_end_of_file = '\x1A';

}  // namespace

void ReadAhead::stop() {
    if (!reader_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    moved_.notify_all();
    reader_.join();
}

bool ReadAhead::start(dos::Services& services, std::string_view path) {
    in_ = services.open_beside(path);
    if (!in_) return false;
    try {
        reader_ = std::thread(&ReadAhead::read_ahead, this);
    } catch (const std::system_error&) {
        in_.reset();
        return false;
    }
    return true;
}

void ReadAhead::wake() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        wake_at_.store(UINT64_MAX, std::memory_order_relaxed);
    }
    moved_.notify_all();
}

void ReadAhead::read_ahead() {
    uint64_t read = 0;
    for (;;) {
        if (read >= lines_at_.load() + window_) {
            std::unique_lock<std::mutex> hold(lock_);
            wake_at_.store(read - window_ + step_);
            moved_.wait(hold, [&] {
                return stopping_ || wake_at_.load() == UINT64_MAX ||
                       read < lines_at_.load() + window_;
            });
            wake_at_.store(UINT64_MAX);
            if (stopping_) return;
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stopping_) return;
        }
        std::span<const uint8_t> block = in_->read_block();
        if (block.empty()) return;
        if (std::memchr(block.data(), dos_end_of_file, block.size()) != nullptr) return;
        read += block.size();
    }
}

}  // namespace korvel
