// SPDX-License-Identifier: BSD-2-Clause
// Reading SORT's options and environment.
#include "sort_settings.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace sort_filter {

// Fills the caller's SortSettings in place from the arguments and from the environment. Fields
// that no option or variable names keep what they held, apart from the thread count, which
// read_environment sets whenever it succeeds. A false return comes with a finished line in
// message, and what was set before the faulty option or value stays set.
bool parse_options(std::span<const std::string> arguments, SortSettings& settings,
                   std::string& message) {
    for (const std::string& argument : arguments) {
        if (argument == "/R" || argument == "/r") {
            settings.order.descending = true;
            continue;
        }
        if (argument.size() > 2 && argument.compare(0, 2, "/+") == 0) {
            std::string_view digits = std::string_view(argument).substr(2);
            size_t column = 0;
            bool valid = true;
            for (char digit : digits) {
                if (digit < '0' || digit > '9') {
                    valid = false;
                    break;
                }
                // A column past any line's end makes every key empty: beyond that, size is moot.
                if (column < std::numeric_limits<size_t>::max() / 20) {
                    // Stopping at a twentieth of the range keeps column * 10 + 9 from wrapping.
                    // Later digits are still checked, only no longer added.
                    column = column * 10 + static_cast<size_t>(digit - '0');
                }
            }
            // Columns count from 1 on the command line and from 0 in key_column, so /+3 stores 2.
            // /+0 and /+2x fall through to the message below.
            if (valid && column >= 1) {
                settings.order.key_column = column - 1;
                continue;
            }
        }
        message = "SORT: invalid option " + argument + " (the options are /R and /+n)\n";
        return false;
    }
    return true;
}

std::optional<size_t> parse_memory_size(std::string_view text) {
    size_t shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
            case 'K':
            case 'k':
                shift = 10;
                break;
            case 'M':
            case 'm':
                shift = 20;
                break;
            case 'G':
            case 'g':
                shift = 30;
                break;
            default:
                break;
        }
        // A lone K leaves nothing here and is refused as empty.
        if (shift != 0) text.remove_suffix(1);
    }
    if (text.empty()) return std::nullopt;
    size_t value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') return std::nullopt;
        if (value > (std::numeric_limits<size_t>::max() - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<size_t>(digit - '0');
    }
    // The shift is checked before it is made: 64K passes as 64 against the maximum shifted right
    // by 10, and gives 65536.
    if (value == 0 || value > (std::numeric_limits<size_t>::max() >> shift)) return std::nullopt;
    return value << shift;
}

bool read_environment(SortSettings& settings, std::string& message) {
    const char* memory = std::getenv("SORTMEM");
    if (memory != nullptr && *memory != '\0') {
        std::optional<size_t> budget = parse_memory_size(memory);
        if (!budget) {
            message = std::string("SORT: invalid SORTMEM value ") + memory +
                      " (bytes, or a number with K, M or G)\n";
            return false;
        }
        // A valid but small value is no error: 1K becomes 65536.
        settings.memory_budget = std::max(*budget, smallest_memory_budget);
    }
    const char* directory = std::getenv("TMPDIR");
    if (directory != nullptr && *directory != '\0') settings.temporary_directory = directory;
    cpu_set_t processors;
    int available =
        sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 1;
    // A failed affinity call counts as one processor.
    settings.threads = std::clamp(static_cast<unsigned>(std::max(available, 1)), 1u, most_threads);
    return true;
}

}  // namespace sort_filter
