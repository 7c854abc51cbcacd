// SPDX-License-Identifier: BSD-2-Clause
// Work handed to a thread of its own where one can start, and done on the caller's thread where
// none can (the system's limit on threads or memory reached): the same work either way.
#pragma once

#include <system_error>
#include <thread>
#include <vector>

namespace korvel {

template <typename Work>
void start_or_do(std::vector<std::thread>& threads, const Work& work) {
    try {
        threads.emplace_back(work);
    } catch (const std::system_error&) {
        work();
    }
}

}  // namespace korvel
