// PARMEL's option pass: the argument list turned into JoinSettings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "join_settings.h"

namespace parmel {

enum class OptionsResult {
    Read,
    ColumnLimit,  // an 11th column value, or /J and /X mixed: the run ends at once
};

// Reads every argument from left to right into settings; stops at the column-limit error.
OptionsResult read_options(std::span<const std::string> arguments, JoinSettings& settings);

// The number at the start of text as atoi reads it, wrapped to 16 bits: white space skipped,
// an optional sign, decimal digits up to the first other character; no digits give 0.
int16_t read_column_value(std::string_view text);

}  // namespace parmel
