// SPDX-License-Identifier: BSD-2-Clause
// The one thread that writes the full buffers of several writers to one file, so that each goes
// on filling its other buffer instead of waiting for the file, which takes one write at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace sort_filter {

class WriteBehind {
public:
    // What one writer has handed over: its writes not yet done, and the errno of the first of
    // them that failed (0: none).
    struct Account {
        size_t pending = 0;
        int error_number = 0;
    };

    explicit WriteBehind(int fd);
    // Writes what is queued, then ends the thread.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // False when the thread could not start: the writers then write for themselves.
    bool running() const { return thread_.joinable(); }
    // Queues size bytes at data for the file's offset; they must stay as they are until the
    // account has none pending.
    void queue(Account& account, const uint8_t* data, size_t size, uint64_t offset);
    // Waits until the account has none pending; gives its first failure's errno, or 0.
    int wait(Account& account);

private:
    struct Request {
        Account* account;
        const uint8_t* data;
        size_t size;
        uint64_t offset;
    };
    void work();

    int fd_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable done_;
    std::deque<Request> requests_;
    bool ending_ = false;
    std::thread thread_;  // last, so that it starts once the rest is made
};

}  // namespace sort_filter
