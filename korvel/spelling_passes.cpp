// SPDX-License-Identifier: BSD-2-Clause
// A large name spilled in the order of the sorted work file and read back with one pass for each
// spelling in byte order, every spelling's places watched to come in byte order as a sorted work
// file gives them; where they do not, a copy with the names in hexadecimal is sorted instead.
#include <algorithm>
#include <new>
#include <utility>

#include "large_name.h"
#include "name_spill.h"
#include "run_messages.h"
#include "sort_step.h"

namespace korvel {

namespace {

// The copy SORT puts in order: each spill line with its name as written in hexadecimal.
RunEnd write_encoded_copy(dos::Services& services, const WorkFiles& files) {
    std::unique_ptr<dos::Stream> spill = services.open(files.spill_path, text_lines_mode);
    if (!spill) return could_not(services, Trouble::open_work, files.spill_path);
    std::unique_ptr<dos::Stream> copy = services.create_own_file(files.sorted_spill_path, "w");
    if (!copy) return could_not(services, Trouble::open_work, files.sorted_spill_path);
    LineReader reader;
    std::string_view place;
    std::string line;
    bool written = true;
    while (written && read_text_line(*spill, reader, place)) {
        encode_spill_line(place, line);
        written = copy->write(line);
    }
    if (spill->read_failed()) return could_not(services, Trouble::read_input, files.spill_path);
    if (!copy->close() || !written) {
        return could_not(services, Trouble::write_work, files.sorted_spill_path);
    }
    return std::nullopt;
}

// A spelling's held places are let go: they are read back by a pass of their own.
void let_go(LargeName& name, SpellingSeen& seen) {
    name.held_places -= seen.held_count;
    name.held_bytes -= seen.held.size();
    std::string().swap(seen.held);
    seen.held_count = 0;
    seen.holding = false;
}

// Keeps a place in memory beside its spelling's others. Past the bounds of a name in memory the
// spelling holding the most bytes is let go, so that the rarer spellings, which a name too large
// for memory mostly has beside one common one, stay and need no pass.
void hold_place(LargeName& name, SpellingSeen& seen, std::string_view place) {
    if (!seen.holding) return;
    try {
        seen.held.append(place).push_back('\n');
    } catch (const std::bad_alloc&) {
        for (SpellingSeen& each : name.spellings) let_go(name, each);  // passes need no room
        return;
    }
    ++seen.held_count;
    ++name.held_places;
    name.held_bytes += place.size() + 1;
    while (name.held_places > name.places_limit || name.held_bytes > name.bytes_limit) {
        auto largest = std::max_element(name.spellings.begin(), name.spellings.end(),
                                        [](const SpellingSeen& a, const SpellingSeen& b) {
                                            return a.held.size() < b.held.size();
                                        });
        let_go(name, *largest);
    }
}

// Notes a place's spelling: whether the name has more than one and whether each spelling's
// places come in byte order; the place is held while it fits.
void watch_spelling(LargeName& name, std::string_view place) {
    // The place and its name as written as C strings see them, its first NUL looked for once.
    std::string_view text = c_text(place);
    std::string_view spelling = text.substr(0, std::min(text.size(), name_columns));
    auto seen = name.spellings.begin();
    // Places of one spelling mostly follow one another: the last one's is tried first.
    if (name.last_seen < name.spellings.size() &&
        name.spellings[name.last_seen].spelling == spelling) {
        seen += static_cast<std::ptrdiff_t>(name.last_seen);
    } else {
        seen = std::lower_bound(name.spellings.begin(), name.spellings.end(), spelling,
                                [](const SpellingSeen& known, std::string_view wanted) {
                                    return known.spelling < wanted;
                                });
    }
    if (seen != name.spellings.end() && seen->spelling == spelling) {
        if (seen->last_place > text) name.in_order = false;
        seen->last_place.assign(text);
        name.last_seen = static_cast<size_t>(seen - name.spellings.begin());
        hold_place(name, *seen, place);
        return;
    }
    name.several = !name.spellings.empty();
    if (name.spellings.size() > spelling_passes) return;  // too many to read a pass for each
    seen = name.spellings.insert(
        seen, SpellingSeen{std::string(spelling), std::string(text), std::string(), 0, true});
    if (name.spellings.size() > spelling_passes) name.in_order = false;
    name.last_seen = static_cast<size_t>(seen - name.spellings.begin());
    hold_place(name, *seen, place);
}

// The held places go with the name.
void let_go_all(LargeName& name) {
    for (SpellingSeen& seen : name.spellings) let_go(name, seen);
}

}  // namespace

void hold_places(LargeName& name, size_t places, size_t bytes) {
    name.held_places = 0;
    name.held_bytes = 0;
    name.places_limit = places;
    name.bytes_limit = bytes;
    name.last_seen = 0;
}

void SpilledPlaces::hold(std::vector<std::string> held) {
    held_ = std::move(held);
    held_next_ = 0;
}

std::optional<std::string_view> SpilledPlaces::next_pass_place() {
    for (;;) {
        if (!stream_) {
            if (next_spelling_ == spellings_.size()) return std::nullopt;
            if (next_spelling_ < held_.size() && !held_[next_spelling_].empty()) {
                // Held: its places stay where they are until the name is done with.
                const std::string& held = held_[next_spelling_];
                if (held_next_ < held.size()) {
                    size_t end = held.find('\n', held_next_);
                    std::string_view place(held.data() + held_next_, end - held_next_);
                    held_next_ = end + 1;
                    return place;
                }
                held_next_ = 0;
                ++next_spelling_;
                continue;
            }
            stream_ = services_.open(spill_path_, text_lines_mode);
            reader_ = LineReader{};
            if (!stream_) {
                failure_ = could_not(services_, Trouble::open_work, spill_path_);
                return std::nullopt;
            }
        }
        std::string_view line;
        if (!read_text_line(*stream_, reader_, line)) {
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

bool add_large_place(LargeName& name, std::string_view entry, std::string&) {
    watch_spelling(name, entry);
    // An entry holds no line feed: it goes as it is, with the line end the file takes.
    return name.spill->write_as_held(entry) &&
           name.spill->write_as_held(name.spill->text() ? "\r\n" : "\n");
}

RunEnd finish_large_name(dos::Services& services, const WorkFiles& files, LargeName& name,
                         std::optional<SpilledPlaces>& places, int32_t& known_changes) {
    places.reset();
    known_changes = 0;
    RunEnd end;
    if (!close_spill(services, files, name, end)) return end;
    if (name.in_order) {
        // Each spelling's places came in byte order: a pass for each reads them sorted, but for
        // the spellings whose places stayed in memory.
        std::vector<std::string> spellings;
        std::vector<std::string> held;
        for (SpellingSeen& seen : name.spellings) {
            spellings.push_back(seen.spelling);
            held.push_back(std::move(seen.held));
        }
        let_go_all(name);
        known_changes = static_cast<int32_t>(spellings.size() - 1);
        places.emplace(services, files, std::move(spellings));
        places->hold(std::move(held));
        return std::nullopt;
    }
    let_go_all(name);
    end = write_encoded_copy(services, files);
    std::unique_ptr<dos::Stream> sorted;
    if (!end) end = sort_file(services, files.sorted_spill_path, files.spill_path, sorted);
    if (end) return end;
    places.emplace(services, files, true, std::move(sorted));
    return std::nullopt;
}

}  // namespace korvel
