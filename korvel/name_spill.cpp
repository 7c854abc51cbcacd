// SPDX-License-Identifier: BSD-2-Clause
// Spill lines: two hexadecimal digits for each byte of the name as written, then the location as
// it stands. Upper-case hexadecimal digits keep the byte order under any folding of a to z.
#include "name_spill.h"

#include <cstring>

#include "name_record.h"

namespace korvel {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

int digit_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return 0;
}

}  // namespace

void encode_spill_line(std::string_view entry, std::string& line) {
    size_t name_length = entry.size() < name_columns ? entry.size() : name_columns;
    std::string_view location = entry.substr(name_length);
    line.resize(2 * name_length + location.size() + 1);
    char* out = line.data();
    for (size_t position = 0; position < name_length; ++position) {
        auto byte = static_cast<unsigned char>(entry[position]);
        *out++ = hex_digits[byte >> 4];
        *out++ = hex_digits[byte & 0xF];
    }
    std::memcpy(out, location.data(), location.size());
    out[location.size()] = '\n';
}

void decode_spill_line(std::string_view line, std::string& entry) {
    size_t digits = line.size() < 2 * name_columns ? line.size() : 2 * name_columns;
    std::string_view location = line.substr(digits);
    entry.resize(digits / 2 + location.size());
    char* out = entry.data();
    for (size_t position = 0; position + 1 < digits; position += 2) {
        *out++ =
            static_cast<char>(digit_value(line[position]) << 4 | digit_value(line[position + 1]));
    }
    std::memcpy(out, location.data(), location.size());
}

}  // namespace korvel
