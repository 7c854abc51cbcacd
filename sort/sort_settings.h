// SPDX-License-Identifier: BSD-2-Clause
// SORT's command line (/R, /+n) and environment (SORTMEM, TMPDIR), read once at the start.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "line_order.h"

namespace sort_filter {

inline constexpr size_t default_memory_budget = size_t{64} << 20;
// Smaller budgets are raised to this, so that a merge still reads a few runs at once.
inline constexpr size_t smallest_memory_budget = size_t{64} << 10;
// Beyond this SORT works with its largest worker count: the machines we run on have more
// cores than a sort of one input keeps busy.
inline constexpr unsigned most_threads = 8;

struct SortSettings {
    LineOrder order;
    size_t memory_budget = default_memory_budget;
    std::string temporary_directory = "/tmp";
    unsigned threads = 1;
};

// The options: "/R" reverses, "/+n" (n from 1) starts the key at column n; letters in either
// case. False with a one-line message for anything else.
bool parse_options(std::span<const std::string> arguments, SortSettings& settings,
                   std::string& message);

// A byte count: digits with an optional K, M or G (either case). Nothing when malformed, zero
// or too large.
std::optional<size_t> parse_memory_size(std::string_view text);

// SORTMEM, TMPDIR and the processors this process may run on. False with a message when
// SORTMEM is malformed.
bool read_environment(SortSettings& settings, std::string& message);

}  // namespace sort_filter
