// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's console pager: the page length taken from the console and the line counter that
// prompts with "\n<More>" after every screenful.
#pragma once

#include <cstdint>

#include "dos.h"

namespace korvel {

// The page length without an answer from the console, and the least it can be.
inline constexpr int16_t least_page_length = 22;
// Rows kept free at the bottom of the screen.
inline constexpr int page_rows_kept = 3;

// The pager's state for the whole run; per-file lines and listing lines share the counter.
struct Pager {
    int16_t page_length = 0;
    int16_t console_line_count = 0;
};

// The console's character rows less 3, at least 22.
int16_t console_page_length(dos::Services& services);

// Counts the line about to be shown; when the page is full, prompts and waits for one key.
void page_count_line(dos::Services& services, int16_t page_length, int16_t& console_line_count);

inline void page_count_line(dos::Services& services, Pager& pager) {
    page_count_line(services, pager.page_length, pager.console_line_count);
}

}  // namespace korvel
