// SPDX-License-Identifier: BSD-2-Clause
// Printing a help screen stored as PackedHelpText: a word table, then a body of codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "stream.h"

namespace dos {

// The codes of a packed body; every other byte outside the word codes stands for itself.
inline constexpr uint8_t packed_line_end = 0x0A;
inline constexpr uint8_t packed_blank_run = 0x0B;  // then a count byte n: n - 20h blanks
inline constexpr int packed_blank_bias = 0x20;
inline constexpr uint8_t packed_first_word = 0x7F;  // word j is the code 7Fh + j

// One program's packed help and the constants its printing is built with.
struct PackedHelp {
    std::span<const uint8_t> area;  // the word table from its first byte, then the body
    size_t body_first = 0;          // offset of the body's first byte in area
    size_t body_last = 0;           // offset of the body's last byte in area
    uint8_t first_above_words = 0;  // 7Fh + the number of words: literal bytes again from here
    bool final_line_feed = true;    // whether the body's last line gets its line feed
};

// Expands the body line by line and prints it on out.
void print_packed_help(const PackedHelp& help, Stream& out);

}  // namespace dos
