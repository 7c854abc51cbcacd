// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's places held as they are read, one string a place: the build for machines with room
// (KORVEL_PACKED_PLACES OFF).
#include <cstring>
#include <new>

#include "analysis.h"

namespace korvel {

bool OccurrenceEntry::assign(std::string_view text) {
    try {
        text_.assign(text);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::string_view OccurrenceEntry::text(std::string&) const {
    return text_;
}

int compare_texts(const OccurrenceEntry& first, const OccurrenceEntry& second) {
    return std::strcmp(first.text_.c_str(), second.text_.c_str());
}

}  // namespace korvel
