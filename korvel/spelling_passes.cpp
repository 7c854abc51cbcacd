// SPDX-License-Identifier: BSD-2-Clause
// A large name spilled in the order of the sorted work file and read back with one pass for each
// spelling in byte order, every spelling's places watched to come in byte order as a sorted work
// file gives them; where they do not, a copy with the names in hexadecimal is sorted instead.
#include <algorithm>
#include <utility>

#include "large_name.h"
#include "name_spill.h"
#include "run_messages.h"
#include "sort_step.h"

namespace korvel {

namespace {

// The name as written, as the 31-column comparison sees it.
std::string_view spelling_of(std::string_view place) {
    return c_text(place.substr(0, std::min(place.size(), name_columns)));
}

// The copy SORT puts in order: each spill line with its name as written in hexadecimal.
RunEnd write_encoded_copy(dos::Services& services, const WorkFiles& files) {
    std::unique_ptr<dos::Stream> spill = services.open(files.spill_path, "r");
    if (!spill) return could_not(services, Trouble::open_work, files.spill_path);
    std::unique_ptr<dos::Stream> copy = services.create_own_file(files.sorted_spill_path, "w");
    if (!copy) return could_not(services, Trouble::open_work, files.sorted_spill_path);
    LineReader reader;
    std::string_view place;
    std::string line;
    bool written = true;
    while (written && read_line(*spill, reader, place)) {
        encode_spill_line(place, line);
        written = copy->write(line);
    }
    if (spill->read_failed()) return could_not(services, Trouble::read_input, files.spill_path);
    if (!copy->close() || !written) {
        return could_not(services, Trouble::write_work, files.sorted_spill_path);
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

}  // namespace

std::optional<std::string_view> SpilledPlaces::next_pass_place() {
    for (;;) {
        if (!stream_) {
            if (next_spelling_ == spellings_.size()) return std::nullopt;
            stream_ = services_.open(spill_path_, "r");
            reader_ = LineReader{};
            if (!stream_) {
                failure_ = could_not(services_, Trouble::open_work, spill_path_);
                return std::nullopt;
            }
        }
        std::string_view line;
        if (!read_line(*stream_, reader_, line)) {
            if (stream_->read_failed()) {
                failure_ = could_not(services_, Trouble::read_input, spill_path_);
                return std::nullopt;
            }
            stream_.reset();
            ++next_spelling_;
            continue;
        }
        if (!same_name_columns(line, spellings_[next_spelling_])) continue;
        std::string& text = next_text();
        text.assign(line);
        return std::string_view(text);
    }
}

std::optional<std::string_view> SpilledPlaces::next() {
    return kind_ == Kind::passes ? next_pass_place() : next_copy_place();
}

bool add_large_place(LargeName& name, std::string_view entry, std::string& line) {
    watch_spelling(name, entry);
    line.assign(entry);
    line += '\n';
    return name.spill->write(line);
}

RunEnd finish_large_name(dos::Services& services, const WorkFiles& files, LargeName& name,
                         std::optional<SpilledPlaces>& places, int32_t& known_changes) {
    places.reset();
    known_changes = 0;
    RunEnd end;
    if (!close_spill(services, files, name, end)) return end;
    if (name.in_order) {
        // Each spelling's places came in byte order: a pass for each reads them sorted.
        std::vector<std::string> spellings;
        for (const SpellingSeen& seen : name.spellings) spellings.push_back(seen.spelling);
        known_changes = static_cast<int32_t>(spellings.size() - 1);
        places.emplace(services, files, std::move(spellings));
        return std::nullopt;
    }
    end = write_encoded_copy(services, files);
    std::unique_ptr<dos::Stream> sorted;
    if (!end) end = sort_file(services, files.sorted_spill_path, files.spill_path, sorted);
    if (end) return end;
    places.emplace(services, files, true, std::move(sorted));
    return std::nullopt;
}

}  // namespace korvel
