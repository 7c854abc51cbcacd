// SPDX-License-Identifier: BSD-2-Clause
// The whole sort: runs formed within the memory budget, spilled to a temporary file when the
// input does not fit, and merged, in passes when there are more runs than one merge can read.
#pragma once

#include <string>

#include "sort_settings.h"

namespace sort_filter {

// Sorts the lines of input onto output. False with a message (no line end) when reading,
// writing, memory or a temporary file fails; the output is then incomplete.
bool sort_lines(int input, int output, const SortSettings& settings, std::string& error);

}  // namespace sort_filter
