// Large names: the spill file written as the places come, each spelling's order watched, and the
// places read back a spelling at a time or from the copy that SORT has put in order.
#include "large_name.h"

#include <algorithm>
#include <cstring>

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

int could_not_open(dos::Services& services, const std::string& path) {
    services.standard_output().print("\n** Could not open work file %s **", path.c_str());
    services.explain_failure();
    return 1;
}

int could_not_read(dos::Services& services, const std::string& path) {
    services.standard_output().print("\n** Could not read input file %s **", path.c_str());
    services.explain_failure();
    return 1;
}

// Notes the place's spelling and whether its places still come in byte order.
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
    if (name.spellings.size() > spelling_passes) return;  // too many to read a pass for each
    name.spellings.insert(seen, SpellingSeen{std::string(spelling), std::string(place)});
    if (name.spellings.size() > spelling_passes) name.in_order = false;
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

}  // namespace

bool read_line(dos::Stream& in, LineReader& reader, std::string_view& line) {
    reader.buffer.clear();
    for (;;) {
        if (reader.block.empty()) {
            std::span<const uint8_t> block = in.read_block();
            if (block.empty()) return false;
            reader.block = {reinterpret_cast<const char*>(block.data()), block.size()};
        }
        const void* end = std::memchr(reader.block.data(), '\n', reader.block.size());
        if (end == nullptr) {
            reader.buffer.append(reader.block);
            reader.block = {};
            continue;
        }
        size_t length = static_cast<size_t>(static_cast<const char*>(end) - reader.block.data());
        if (reader.buffer.empty()) {
            line = reader.block.substr(0, length);
        } else {
            reader.buffer.append(reader.block.substr(0, length));
            line = reader.buffer;
        }
        reader.block.remove_prefix(length + 1);
        return true;
    }
}

int spill_write_failed(dos::Services& services, const WorkFiles& files) {
    services.standard_output().print("\n** Could not write work file %s **",
                                     files.spill_path.c_str());
    services.explain_failure();
    return 1;
}

RunEnd start_large_name(dos::Services& services, const WorkFiles& files, LargeName& name) {
    name.spellings.clear();
    name.in_order = true;
    name.spill = services.create_own_file(files.spill_path, "w");
    if (!name.spill) return could_not_open(services, files.spill_path);
    return std::nullopt;
}

bool add_large_place(LargeName& name, std::string_view entry, std::string& line) {
    watch_spelling(name, entry);
    line.assign(entry);
    line += '\n';
    return name.spill->write(line);
}

RunEnd finish_large_name(dos::Services& services, const WorkFiles& files, LargeName& name,
                         SpilledPlaces& places, int32_t& discrepancy_count, bool& offered) {
    offered = false;
    bool closed = name.spill->close();
    name.spill.reset();
    if (!closed) return spill_write_failed(services, files);
    if (name.spellings.size() < 2) {
        services.remove(files.spill_path);
        return std::nullopt;
    }
    places = SpilledPlaces{};
    places.services = &services;
    places.files = &files;
    if (name.in_order) {
        for (const SpellingSeen& seen : name.spellings) places.spellings.push_back(seen.spelling);
        discrepancy_count += static_cast<int32_t>(name.spellings.size() - 1);
    } else {
        if (RunEnd end = write_encoded_copy(services, files)) return end;
        if (RunEnd end =
                sort_file(services, files.sorted_spill_path, files.spill_path, places.stream)) {
            return end;
        }
        places.sorted_copy = true;
        places.discrepancy_count = &discrepancy_count;
    }
    offered = true;
    return std::nullopt;
}

std::optional<std::string_view> next_spilled_place(SpilledPlaces& places) {
    for (;;) {
        if (!places.stream) {
            if (places.sorted_copy || places.next_spelling == places.spellings.size()) {
                return std::nullopt;
            }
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
        std::string& text = places.texts[places.text_index];
        if (places.sorted_copy) {
            decode_spill_line(line, text);
        } else if (same_name_columns(line, places.spellings[places.next_spelling])) {
            text.assign(line);
        } else {
            continue;
        }
        places.text_index ^= 1;
        if (places.sorted_copy && places.places_read > 0 &&
            !same_name_columns(text, places.texts[places.text_index])) {
            ++*places.discrepancy_count;
        }
        ++places.places_read;
        return std::string_view(text);
    }
}

void release_large_name(SpilledPlaces& places) {
    places.stream.reset();
    places.services->remove(places.files->spill_path);
    places.services->remove(places.files->sorted_spill_path);
}

}  // namespace korvel
