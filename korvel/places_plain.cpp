// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's places held as they are read, one string a place: the build for machines with room
// (KORVEL_PACKED_PLACES OFF).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "analysis.h"
#include "name_record.h"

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

namespace {

// The most spellings of one name that are put in order by grouping; a name with more is sorted.
constexpr size_t grouped_spellings = 64;

struct SpellingGroup {
    std::string_view field;  // the name as written, its 31 columns
    size_t last = 0;         // the entry of this spelling seen last
    size_t next = 0;         // where its next entry goes
};

// SORT hands a name's places in file and line order with its spellings interleaved, and the
// survey wants them spelling by spelling, each spelling's places in that same order. Where every
// spelling's places already come in byte order, moving them after one another by spelling gives
// the sorted order in one pass; false, the entries as they were, where they do not (or a name
// has too many spellings, or a NUL in its name field that ends a C string's comparison early).
bool group_by_spelling(std::span<OccurrenceEntry> entries) {
    std::vector<SpellingGroup> groups;
    std::vector<uint8_t> group_of(entries.size());
    std::string unused;  // an entry here holds its own text, which the views below stay on
    size_t current = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
        std::string_view field = entries[k].text(unused).substr(0, name_columns);
        if (groups.empty() || groups[current].field != field) {
            // A field the same as the last one's has no NUL, as that one had none.
            if (field.find('\0') != std::string_view::npos) return false;
            current = 0;
            while (current < groups.size() && groups[current].field != field) ++current;
            if (current == groups.size()) {
                if (groups.size() == grouped_spellings) return false;
                groups.push_back(SpellingGroup{field, k, 0});
            }
        }
        SpellingGroup& group = groups[current];
        if (group.last != k && compare_texts(entries[group.last], entries[k]) > 0) {
            return false;
        }
        group.last = k;
        ++group.next;  // counted here, made a position below
        group_of[k] = static_cast<uint8_t>(current);
    }
    if (groups.size() == 1) return true;
    std::vector<size_t> order(groups.size());
    for (size_t g = 0; g < order.size(); ++g) order[g] = g;
    std::sort(order.begin(), order.end(),
              [&groups](size_t a, size_t b) { return groups[a].field < groups[b].field; });
    size_t position = 0;
    for (size_t g : order) {
        size_t count = groups[g].next;
        groups[g].next = position;
        position += count;
    }
    std::vector<size_t> destination(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) destination[k] = groups[group_of[k]].next++;
    // Each entry to its place along the cycles of the permutation, exchanging, never copying.
    for (size_t k = 0; k < entries.size(); ++k) {
        while (destination[k] != k) {
            size_t to = destination[k];
            std::swap(entries[k], entries[to]);
            std::swap(destination[k], destination[to]);
        }
    }
    return true;
}

}  // namespace

bool written_one_way(std::span<const OccurrenceEntry> entries) {
    std::string unused;  // an entry here holds its own text
    std::string_view first = entries.empty() ? std::string_view() : entries[0].text(unused);
    for (const OccurrenceEntry& entry : entries) {
        if (!same_name_columns(entry.text(unused), first)) return false;
    }
    return true;
}

// The entries' texts are a total order, so that any sort gives the bytes the survey shows: in
// one pass where SORT's order allows, else in n log n.
void sort_entries(std::span<OccurrenceEntry> entries) {
    bool grouped = false;
    try {
        grouped = group_by_spelling(entries);
    } catch (const std::bad_alloc&) {
        grouped = false;  // the sort below needs no room of its own
    }
    if (grouped) return;
    std::sort(
        entries.begin(), entries.end(),
        [](const OccurrenceEntry& a, const OccurrenceEntry& b) { return compare_texts(a, b) < 0; });
}

}  // namespace korvel
