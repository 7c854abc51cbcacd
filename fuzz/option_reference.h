// SPDX-License-Identifier: BSD-2-Clause
// The standard decimal conversion as the options read their numbers, for the option targets:
// white space skipped, an optional sign, digits up to the first other byte, a 16-bit wrap.
#pragma once

#include <cstdint>
#include <string_view>

namespace fuzzing {

inline int16_t reference_decimal(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    uint16_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = static_cast<uint16_t>(value * 10 + (text[at] - '0'));
    }
    if (negative) value = static_cast<uint16_t>(0 - value);
    return static_cast<int16_t>(value);
}

inline char reference_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace fuzzing
