// SPDX-License-Identifier: BSD-2-Clause
// What the two passes of /P and their report share: the threads that scan the files and make
// the survey's lines, each wanted name's spellings, and what the report takes from the passes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "pass_places.h"
#include "two_pass.h"

namespace korvel {

// A few threads that scan the files handed to them; with one thread, or none (also when none
// can start), the caller's thread scans each file as it is handed over. A sleeping thread is
// woken only once a few files wait for it, or when the caller is about to wait for one: a wake
// for each file cost the thread that hands them out a third of its time, with every thread
// idle between two files.
class ScanThreads {
public:
    explicit ScanThreads(size_t count) {
        for (size_t k = 0; count > 1 && k < count; ++k) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break;  // the threads that did start serve alone
            }
        }
    }
    ScanThreads(const ScanThreads&) = delete;
    ScanThreads& operator=(const ScanThreads&) = delete;
    size_t count() const { return threads_.size(); }
    // Work handed over and not yet begun, read without the lock that the threads take for each
    // file: on two cores the thread that holds it is often not running.
    size_t queued() const { return queued_.load(std::memory_order_relaxed); }
    ~ScanThreads() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    // Has the work done by one of the threads, or at once by the caller's when there are none.
    // Before the caller waits for the work, wake_all() has a thread take it.
    template <typename Work>
    std::future<void> submit(Work work) {
        std::packaged_task<void()> task(std::move(work));
        std::future<void> done = task.get_future();
        if (threads_.empty()) {
            task();
            return done;
        }
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            tasks_.push_back(std::move(task));
            queued_.store(tasks_.size(), std::memory_order_relaxed);
            wake = idle_ > 0 && tasks_.size() >= tasks_per_wake;
        }
        if (wake) wake_.notify_one();
        return done;
    }

    // Wakes the sleeping threads for the work handed over, unless the work the caller is about
    // to wait for is done already.
    void wake_for(const std::future<void>& done) {
        if (threads_.empty()) return;
        if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
        wake_all();
    }
    // Wakes the sleeping threads for the work handed over: the caller will wait for some of it.
    void wake_all() {
        if (threads_.empty()) return;
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            wake = idle_ > 0 && !tasks_.empty();
        }
        if (wake) wake_.notify_all();
    }

private:
    static constexpr size_t tasks_per_wake = 4;

    void serve() {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                if (!stopping_ && tasks_.empty()) {
                    ++idle_;
                    wake_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
                    --idle_;
                }
                if (stopping_) return;  // the run ends early: scans still queued are dropped
                task = std::move(tasks_.front());
                tasks_.pop_front();
                queued_.store(tasks_.size(), std::memory_order_relaxed);
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    std::atomic<size_t> queued_{0};  // the size of tasks_, written under mutex_
    size_t idle_ = 0;                // threads waiting for work
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// A wanted name's spellings in byte order (their masks) and its places, as the second pass
// finds them.
struct NameSpellings {
    std::vector<uint32_t> spellings;
    uint64_t places = 0;
};

// What the report takes from the passes: the places of the wanted names and their order, each
// wanted name by its rank with its spellings, the threads, and whether a source file failed.
struct PassesToReport {
    TwoPassRun& run;
    PlaceStore& places;
    const PlaceOrder& order;
    const std::vector<std::string>& folded;
    const std::vector<NameSpellings>& spellings;
    ScanThreads& threads;
    bool source_failed = false;
};

// Writes the survey and the console listing of the wanted names from their places, and ends the
// run: its status.
int report_names(PassesToReport& passes);

}  // namespace korvel
