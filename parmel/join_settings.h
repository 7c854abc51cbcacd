// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's settings for one run: filled once by the option pass, then only read by the copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace parmel {

// Which lines that follow a single line end are joined to the line before them.
enum class ColumnRule {
    JoinAll,       // every one: no column value given
    JoinListed,    // /J: only those whose start column is listed
    JoinUnlisted,  // /X: all but those whose start column is listed
};

inline constexpr size_t column_list_size = 10;

// Stands in a name area that no argument has filled; it is also what the messages show then.
inline constexpr std::string_view name_not_given = " (NOT GIVEN!)";

// A name area counts as empty when its second character is an opening parenthesis, so a file
// name written like the placeholder leaves room for the next one.
inline bool name_is_empty(std::string_view name) {
    return name.size() >= 2 && name[1] == '(';
}

struct JoinSettings {
    std::string input_name{name_not_given};
    std::string output_name{name_not_given};
    bool reduce_blanks = true;
    bool write_cr = true;
    bool write_lf = true;
    ColumnRule column_rule = ColumnRule::JoinAll;
    // Column values keep the 16-bit wrap of the number they were read from.
    std::array<int16_t, column_list_size> columns{};
    size_t column_count = 0;
    bool help_requested = false;
};

}  // namespace parmel
