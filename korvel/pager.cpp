// SPDX-License-Identifier: BSD-2-Clause
// The console pager: page length from the display-mode query, one key per prompt.
#include "pager.h"

#include <algorithm>

namespace korvel {

int16_t console_page_length(dos::Services& services) {
    dos::DisplayModeBlock block;
    // Whether the query answered is of no interest: without an answer the rows stay 0.
    services.display_mode(dos::standard_output_handle, block);
    int rows = block.character_rows;
    return static_cast<int16_t>(
        std::clamp(rows - page_rows_kept, int{least_page_length}, int{INT16_MAX}));
}

void page_count_line(dos::Services& services, int16_t page_length, int16_t& console_line_count) {
    int16_t counted = console_line_count;
    console_line_count = static_cast<int16_t>(counted + 1);
    if (counted > page_length) {
        services.standard_output().write("\n<More>");
        services.read_key();
        console_line_count = 0;
    }
}

}  // namespace korvel
