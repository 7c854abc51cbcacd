// SPDX-License-Identifier: BSD-2-Clause
// A large name spilled in the order of the sorted work file and read back with one pass for each
// spelling in byte order, every spelling's places watched to come in byte order as a sorted work
// file gives them; where they do not, a copy with the names in hexadecimal is sorted instead.
#include <algorithm>

#include "large_name.h"
#include "name_spill.h"
#include "sort_step.h"

namespace korvel {

namespace {

// A place as a C string sees it: up to its first NUL.
std::string_view c_text(std::string_view place) {
    return place.substr(0, std::min(place.find('\0'), place.size()));
}

// The name as written, as the 31-column comparison sees it.
std::string_view spelling_of(std::string_view place) {
    return c_text(place.substr(0, std::min(place.size(), name_columns)));
}

// The copy SORT puts in order: each spill line with its name as written in hexadecimal.
RunEnd write_encoded_copy(dos::Services& services, const WorkFiles& files) {
    std::unique_ptr<dos::Stream> spill = services.open(files.spill_path, "r");
    if (!spill) return could_not_open(services, files.spill_path);
    std::unique_ptr<dos::Stream> copy = services.create_own_file(files.sorted_spill_path, "w");
    if (!copy) return could_not_open(services, files.sorted_spill_path);
    LineReader reader;
    std::string_view place;
    std::string line;
    bool written = true;
    while (written && read_line(*spill, reader, place)) {
        encode_spill_line(place, line);
        written = copy->write(line);
    }
    if (spill->read_failed()) return could_not_read(services, files.spill_path);
    if (!copy->close() || !written) {
        services.standard_output().print("\n** Could not write work file %s **",
                                         files.sorted_spill_path.c_str());
        services.explain_failure();
        return 1;
    }
    return std::nullopt;
}

// Notes a place's spelling: whether the name has more than one and whether each spelling's
// places come in byte order.
void watch_spelling(LargeName& name, std::string_view place) {
    std::string_view spelling = spelling_of(place);
    auto seen = std::lower_bound(
        name.spellings.begin(), name.spellings.end(), spelling,
        [](const SpellingSeen& known, std::string_view wanted) { return known.spelling < wanted; });
    if (seen != name.spellings.end() && seen->spelling == spelling) {
        if (c_text(seen->last_place) > c_text(place)) name.in_order = false;
        seen->last_place.assign(place);
        return;
    }
    name.several = !name.spellings.empty();
    if (name.spellings.size() > spelling_passes) return;  // too many to read a pass for each
    name.spellings.insert(seen, SpellingSeen{std::string(spelling), std::string(place)});
    if (name.spellings.size() > spelling_passes) name.in_order = false;
}

// Makes places ready for one pass over the spill file for each spelling and counts the name's
// changes; false when its places must be sorted instead.
bool prepare_passes(LargeName& name, SpilledPlaces& places, int32_t& discrepancy_count) {
    if (!name.in_order) return false;
    for (const SpellingSeen& seen : name.spellings) places.spellings.push_back(seen.spelling);
    discrepancy_count += static_cast<int32_t>(name.spellings.size() - 1);
    return true;
}

// The next place of the passes, in sorted order; nothing after the last pass.
std::optional<std::string_view> next_pass_place(SpilledPlaces& places) {
    for (;;) {
        if (!places.stream) {
            if (places.next_spelling == places.spellings.size()) return std::nullopt;
            places.stream = places.services->open(places.files->spill_path, "r");
            places.reader = LineReader{};
            if (!places.stream) {
                places.end = could_not_open(*places.services, places.files->spill_path);
                return std::nullopt;
            }
        }
        std::string_view line;
        if (!read_line(*places.stream, places.reader, line)) {
            if (places.stream->read_failed()) {
                places.end = could_not_read(*places.services, places.files->spill_path);
                return std::nullopt;
            }
            places.stream.reset();
            ++places.next_spelling;
            continue;
        }
        if (!same_name_columns(line, places.spellings[places.next_spelling])) continue;
        std::string& text = places.texts[places.text_index];
        text.assign(line);
        places.text_index ^= 1;
        return std::string_view(text);
    }
}

}  // namespace

bool add_large_place(LargeName& name, std::string_view entry, std::string& line) {
    watch_spelling(name, entry);
    line.assign(entry);
    line += '\n';
    return name.spill->write(line);
}

RunEnd finish_large_name(dos::Services& services, const WorkFiles& files, LargeName& name,
                         SpilledPlaces& places, int32_t& discrepancy_count, bool& offered) {
    offered = false;
    RunEnd end;
    if (!close_spill(services, files, name, places, files.spill_path, end)) return end;
    if (!prepare_passes(name, places, discrepancy_count)) {
        end = write_encoded_copy(services, files);
        if (!end)
            end = sort_file(services, files.sorted_spill_path, files.spill_path, places.stream);
        if (end) return end;
        places.sorted_copy = true;
        places.discrepancy_count = &discrepancy_count;
    }
    offered = true;
    return std::nullopt;
}

std::optional<std::string_view> next_spilled_place(SpilledPlaces& places) {
    return places.sorted_copy ? next_copy_place(places) : next_pass_place(places);
}

}  // namespace korvel
