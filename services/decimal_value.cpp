// SPDX-License-Identifier: BSD-2-Clause
// The standard decimal conversion of an option's value, in the 16-bit arithmetic of DOS.
#include "dos.h"

namespace dos {

int16_t decimal_value(std::string_view text) {
    size_t position = 0;
    while (position < text.size() &&
           (text[position] == ' ' || (text[position] >= '\t' && text[position] <= '\r'))) {
        ++position;
    }
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    // Unsigned arithmetic wraps exactly as the 16-bit conversion did, without overflow.
    uint16_t value = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(text[position] - '0'));
    }
    if (negative) value = static_cast<uint16_t>(0u - value);
    return static_cast<int16_t>(value);
}

}  // namespace dos
