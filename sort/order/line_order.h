// SPDX-License-Identifier: BSD-2-Clause
// The order SORT puts lines in: the key (the line from its key column on) byte by byte as
// unsigned values with a to z folded to A to Z, a shorter key first when one is a prefix of the
// other; lines with equal keys by their raw bytes, then LF before CR LF, so the order is total.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos.h"

namespace sort_filter {

// Bytes that may be read past the end of any line held in memory, so that a key word can be
// loaded whole and masked.
inline constexpr size_t word_slack = 8;

struct LineOrder {
    size_t key_column = 0;  // 0-based byte where the key starts (/+n gives n - 1)
    bool descending = false;
};

// Eight bytes as one unsigned number whose first byte is the most significant.
inline uint64_t load_big_endian(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// a to z turned into A to Z in all eight bytes of a word at once.
inline uint64_t fold_word(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t high_bits = 0x8080808080808080;
    uint64_t low_seven = word & ~high_bits;
    uint64_t at_least_a = (low_seven + (0x80 - 'a') * ones) & high_bits;
    uint64_t above_z = (low_seven + (0x80 - 'z' - 1) * ones) & high_bits;
    uint64_t lower_case = at_least_a & ~above_z & ~word;
    return word - (lower_case >> 2);
}

// The folded key bytes [offset, offset + 8) of a key of key_length bytes as one number, zeros
// past its end. Reads eight bytes at key + offset, which word_slack makes safe.
inline uint64_t key_word(const uint8_t* key, size_t key_length, size_t offset) {
    if (offset >= key_length) return 0;
    uint64_t word = load_big_endian(key + offset);
    size_t available = key_length - offset;
    if (available < 8) word &= ~uint64_t{0} << (8 * (8 - available));
    return fold_word(word);
}

inline size_t key_length(size_t line_length, const LineOrder& order) {
    return line_length > order.key_column ? line_length - order.key_column : 0;
}

// Where a line's key starts: past its end when the line is shorter than the key column.
inline const uint8_t* key_start(const uint8_t* text, size_t line_length, const LineOrder& order) {
    return text + std::min(line_length, order.key_column);
}

inline uint8_t fold_byte(uint8_t byte) {
    return static_cast<uint8_t>(dos::fold(static_cast<char>(byte)));
}

// The first place in [from, common) where the bytes of a and b differ, once folded when folded
// is set; common when there is none.
inline size_t first_mismatch(const uint8_t* a, const uint8_t* b, size_t from, size_t common,
                             bool folded) {
    size_t position = from;
    for (; position + 8 <= common; position += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + position, sizeof x);
        std::memcpy(&y, b + position, sizeof y);
        // Equal bytes fold alike: only words that differ are turned about and folded.
        if (x == y) continue;
        x = load_big_endian(a + position);
        y = load_big_endian(b + position);
        // Each byte folds on its own, so the first byte that differs folded is where they differ.
        uint64_t difference = folded ? fold_word(x) ^ fold_word(y) : x ^ y;
        if (difference != 0)
            return position + static_cast<size_t>(std::countl_zero(difference)) / 8;
    }
    for (; position < common; ++position) {
        uint8_t x = folded ? fold_byte(a[position]) : a[position];
        uint8_t y = folded ? fold_byte(b[position]) : b[position];
        if (x != y) return position;
    }
    return common;
}

// Folded comparison of two byte ranges; the shorter first when one is a prefix of the other.
inline int compare_folded(const uint8_t* a, size_t a_length, const uint8_t* b, size_t b_length) {
    size_t common = std::min(a_length, b_length);
    size_t at = first_mismatch(a, b, 0, common, true);
    if (at < common) return fold_byte(a[at]) < fold_byte(b[at]) ? -1 : 1;
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

inline int compare_raw(const uint8_t* a, size_t a_length, const uint8_t* b, size_t b_length) {
    int difference = std::memcmp(a, b, std::min(a_length, b_length));
    if (difference != 0) return difference < 0 ? -1 : 1;
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// A line held in memory: its bytes without the line end, and whether that end is CR LF.
struct LineView {
    const uint8_t* text;
    size_t length;
    bool crlf;
};

// The order over two lines whose bytes come from a source, for every place lines lie (memory,
// a file read in pieces). Source::compare(a_at, b_at, count, folded) compares count bytes of
// line a from a_at with count bytes of line b from b_at, folded or raw: below zero, zero or
// above. Knowing that the first known_equal bytes of both keys are equal once folded. Without
// the order's direction.
template <class Source, class Length>
int compare_through(Source& source, Length a_length, bool a_crlf, Length b_length, bool b_crlf,
                    const LineOrder& order, Length known_equal = 0) {
    Length column = static_cast<Length>(order.key_column);
    Length a_key = a_length > column ? a_length - column : 0;
    Length b_key = b_length > column ? b_length - column : 0;
    Length start = std::min({known_equal, a_key, b_key});
    int result =
        source.compare(std::min(a_length, column) + start, std::min(b_length, column) + start,
                       std::min(a_key, b_key) - start, true);
    if (result != 0) return result;
    if (a_key != b_key) return a_key < b_key ? -1 : 1;
    result = source.compare(0, 0, std::min(a_length, b_length), false);
    if (result != 0) return result;
    if (a_length != b_length) return a_length < b_length ? -1 : 1;
    return static_cast<int>(a_crlf) - static_cast<int>(b_crlf);
}

// Two lines held in memory as a source: each piece compared where it lies.
struct HeldBytes {
    const uint8_t* a;
    const uint8_t* b;
    int compare(size_t a_at, size_t b_at, size_t count, bool folded) const {
        return folded ? compare_folded(a + a_at, count, b + b_at, count)
                      : compare_raw(a + a_at, count, b + b_at, count);
    }
};

// The full comparison of two lines in memory, knowing that the first known_equal bytes of both
// keys are equal once folded (with zeros past a key's end, as key_word gives them).
inline int compare_lines(const LineView& a, const LineView& b, const LineOrder& order,
                         size_t known_equal = 0) {
    HeldBytes bytes{a.text, b.text};
    return compare_through(bytes, a.length, a.crlf, b.length, b.crlf, order, known_equal);
}

// The line ends. A line feed ends a line, and a CR right before it makes the end CR LF.
inline constexpr uint8_t carriage_return = '\r';
inline bool ends_in_crlf(uint64_t bytes_before_line_feed, uint8_t byte_before_line_feed) {
    return bytes_before_line_feed > 0 && byte_before_line_feed == carriage_return;
}
// The same for a line whose length bytes before its line feed lie at text.
inline bool ends_in_crlf(const uint8_t* text, size_t length) {
    return length > 0 && text[length - 1] == carriage_return;
}
// The end a last line without one is given: the input's, CR LF when any line before had it; a
// CR at the very end is taken as the start of a CR LF whose LF is missing, and gets the LF.
inline const char* supplied_line_end(bool saw_crlf, uint8_t last_byte) {
    return last_byte == carriage_return ? "\n" : saw_crlf ? "\r\n" : "\n";
}

// Where two lines first differ in the order, as a place in the sequence it compares: the
// folded key, the key's end, the raw line, the line's end, the kind of line end. A line's value
// there is its byte + 1, 0 at an end, or 0 for LF and 1 for CR LF; the smaller goes first.
struct Difference {
    uint64_t place;
    unsigned a_value;
    unsigned b_value;
};

// The place of two equal lines.
inline constexpr uint64_t no_difference = ~uint64_t{0} >> 16;

// The same, knowing that the lines agree before place from.
inline Difference first_difference(const LineView& a, const LineView& b, const LineOrder& order,
                                   uint64_t from = 0) {
    size_t a_key = key_length(a.length, order);
    size_t b_key = key_length(b.length, order);
    size_t common = std::min(a_key, b_key);
    const uint8_t* a_start = key_start(a.text, a.length, order);
    const uint8_t* b_start = key_start(b.text, b.length, order);
    auto value = [](const uint8_t* text, size_t length, size_t at, bool folded) {
        if (at == length) return 0u;
        return (folded ? fold_byte(text[at]) : text[at]) + 1u;
    };
    if (from <= common) {
        size_t at = first_mismatch(a_start, b_start, static_cast<size_t>(from), common, true);
        if (at < common || a_key != b_key) {
            return {at, value(a_start, a_key, at, true), value(b_start, b_key, at, true)};
        }
        from = common + 1;
    }
    // Past the key's end the keys are equal, and so are their lengths.
    uint64_t raw_base = common + 1;
    size_t raw_common = std::min(a.length, b.length);
    if (from - raw_base <= raw_common) {
        size_t at =
            first_mismatch(a.text, b.text, static_cast<size_t>(from - raw_base), raw_common, false);
        if (at < raw_common || a.length != b.length) {
            return {raw_base + at, value(a.text, a.length, at, false),
                    value(b.text, b.length, at, false)};
        }
        from = raw_base + raw_common + 1;
    }
    uint64_t line_end = raw_base + raw_common + 1;
    if (from <= line_end && a.crlf != b.crlf) return {line_end, a.crlf, b.crlf};
    return {no_difference, 0, 0};
}

}  // namespace sort_filter
