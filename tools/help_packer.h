// SPDX-License-Identifier: BSD-2-Clause
// Packing a plain help text into PackedHelpText bytes, and the C++ source that carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace helppack {

// The packed bytes and the constants the printer is built with.
struct PackedText {
    std::vector<uint8_t> area;       // the word table, then the body
    size_t body_first = 0;           // offset of the body's first byte in area
    size_t body_last = 0;            // offset of the body's last byte (the final line end)
    uint8_t first_above_words = 0;   // 7Fh + the number of words
    std::vector<std::string> words;  // the table's words, word code 7Fh first
};

// What packing gives: the packed text, or why the help text is refused.
struct PackResult {
    bool refused = false;
    size_t line = 0;     // the refused line, counted from 1; 0 when the refusal is not a line's
    std::string reason;  // what is wrong, for the build's error message
    PackedText packed;
};

// The most words a table can hold: word codes run from 7Fh to FFh at most.
inline constexpr int most_words = 0x100 - 0x7F - 1;

// Packs text (lines ending in LF) with a table of exactly word_count words.
PackResult pack_help(std::string_view text, int word_count);

// A C++ source defining, in name_space, PackedHelpText and packed_help (a dos::PackedHelp).
// source_name is named in its opening comment.
std::string generated_source(const PackedText& packed, std::string_view name_space,
                             bool final_line_feed, std::string_view source_name);

// True for a C++ namespace name: identifiers, possibly joined by "::".
bool valid_namespace(std::string_view name);

}  // namespace helppack
