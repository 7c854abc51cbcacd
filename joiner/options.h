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

}  // namespace parmel
