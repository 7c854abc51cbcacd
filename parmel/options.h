// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's option pass: the argument list turned into JoinSettings.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "join_settings.h"

namespace parmel {

enum class OptionsResult {
    Read,
    ColumnLimit,  // an 11th column value, or /J and /X mixed: the run ends at once
};

// Whether an argument beginning with "/" is a file name after all: a host's absolute path.
using HostFileTest = std::function<bool(std::string_view)>;

// Reads every argument from left to right into settings; stops at the column-limit error.
// host_file, where given, is asked about each argument that begins with "/" before it is
// taken for an option.
OptionsResult read_options(std::span<const std::string> arguments, JoinSettings& settings,
                           const HostFileTest& host_file = {});

}  // namespace parmel
