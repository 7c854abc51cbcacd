// SPDX-License-Identifier: BSD-2-Clause
// The lines of KORVEL's spill file, which holds with /U the places of a name too large for
// memory: the entry with its name as written in hexadecimal, so that SORT, which folds a to z,
// puts the lines in the byte order of the entries.
#pragma once

#include <string>
#include <string_view>

namespace korvel {

// The spill line of an entry, with its line end.
void encode_spill_line(std::string_view entry, std::string& line);

// The entry of a spill line without its line end.
void decode_spill_line(std::string_view line, std::string& entry);

}  // namespace korvel
