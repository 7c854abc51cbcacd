// SPDX-License-Identifier: BSD-2-Clause
// Reading the fixed-size binary records of /P's runs back: a record may begin in one of the
// host's blocks and end in the next.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "dos.h"

namespace korvel {

// Reads the next size bytes of run into bytes, rest holding what is left of the block read
// last; gives how many it read: size, or fewer at the run's end (a record cut short if any).
inline size_t read_record(dos::Stream& run, std::span<const uint8_t>& rest, char* bytes,
                          size_t size) {
    size_t have = 0;
    while (have < size) {
        if (rest.empty()) rest = run.read_block();
        if (rest.empty()) break;
        size_t take = std::min(rest.size(), size - have);
        std::memcpy(bytes + have, rest.data(), take);
        have += take;
        rest = rest.subspan(take);
    }
    return have;
}

}  // namespace korvel
