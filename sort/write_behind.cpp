// SPDX-License-Identifier: BSD-2-Clause
// The writing thread and the hand-over of buffers to it.
#include "write_behind.h"

#include <cerrno>
#include <system_error>

#include "block_io.h"

namespace sort_filter {

// One thread takes requests in the order they were queued and writes each at its own offset, while
// a single mutex guards the queue, the ending flag and the accounts. A writer queues a full buffer
// and waits on its account before filling that buffer again.
WriteBehind::WriteBehind(int fd) : fd_(fd) {
    try {
        thread_ = std::thread(&WriteBehind::work, this);
    } catch (const std::system_error&) {
    }
}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    queued_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void WriteBehind::queue(Account& account, const uint8_t* data, size_t size, uint64_t offset) {
    {
        std::lock_guard lock(mutex_);
        ++account.pending;
        requests_.push_back({&account, data, size, offset});
    }
    queued_.notify_one();
}

int WriteBehind::wait(Account& account) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return account.pending == 0; });
    return account.error_number;
}

void WriteBehind::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [&] { return ending_ || !requests_.empty(); });
        // An empty queue here means the end was asked for; requests queued before that are still
        // taken first.
        if (requests_.empty()) return;
        Request request = requests_.front();
        requests_.pop_front();
        // After a writer's first failure its later writes are not made, as its own would not be.
        bool skipped = request.account->error_number != 0;
        // The file is written without the lock, so that writers can go on queueing.
        lock.unlock();
        int error_number = 0;
        if (!skipped && !pwrite_all(fd_, request.data, request.size, request.offset)) {
            error_number = errno;
        }
        lock.lock();
        if (request.account->error_number == 0) request.account->error_number = error_number;
        --request.account->pending;
        // Writers waiting on different accounts share this condition, so all are woken.
        done_.notify_all();
    }
}

}  // namespace sort_filter
