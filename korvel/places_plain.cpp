// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's places held as they are read, one string a place: the build for machines with room
// (KORVEL_PACKED_PLACES OFF).
#include <algorithm>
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

// The entries' texts are a total order, so that any sort gives the bytes the survey shows; this
// one costs n log n where a name has hundreds of thousands of places.
void sort_entries(std::span<OccurrenceEntry> entries) {
    std::sort(
        entries.begin(), entries.end(),
        [](const OccurrenceEntry& a, const OccurrenceEntry& b) { return compare_texts(a, b) < 0; });
}

}  // namespace korvel
