// SPDX-License-Identifier: BSD-2-Clause
// Sorting a regular input file of long lines where they lie: the lines are found, their entries
// sorted by comparing the lines in the file, and each line copied to the output in order. For
// long lines the copies through a temporary file are most of the work, and this makes none.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "block_io.h"
#include "line_order.h"

namespace sort_filter {

enum class InPlace {
    sorted,    // the output holds every line in order, flushed
    declined,  // the lines are not long enough; the input is back where it started
    failed,    // reading or writing failed (error set)
};

// arena: at least 4 KiB, aligned for 8-byte words, for the entries and the pieces read.
// Declines when the lines are short on average for the arena (a run of it would hold more than
// a few thousand of them), when their entries outgrow it, or when comparing them reads more
// than twice the input besides each comparison's first pieces.
InPlace sort_in_place(int input, std::span<uint8_t> arena, const LineOrder& order, BlockWriter& out,
                      std::string& error);

}  // namespace sort_filter
