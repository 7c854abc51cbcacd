// What both ways of spilling a large name share: the spill file made and closed, lines read from
// blocks, the sorted copy read back, the failures, and the files deleted at the end.
#include "large_name.h"

#include <cstring>

#include "name_spill.h"
#include "run_messages.h"
#include "sort_step.h"

namespace korvel {

RunEnd start_large_name(dos::Services& services, const WorkFiles& files, LargeName& name) {
    name.spellings.clear();
    name.several = false;
    name.in_order = true;
    name.spill = services.create_own_file(files.spill_path, "w");
    if (!name.spill) return could_not(services, Trouble::open_work, files.spill_path);
    return std::nullopt;
}

bool close_spill(dos::Services& services, const WorkFiles& files, LargeName& name,
                 SpilledPlaces& places, const std::string& copy_path, RunEnd& end) {
    bool closed = name.spill->close();
    name.spill.reset();
    if (!closed) {
        end = could_not(services, Trouble::write_work, files.spill_path);
        return false;
    }
    if (!name.several) {
        services.remove(files.spill_path);
        return false;
    }
    places = SpilledPlaces{};
    places.services = &services;
    places.files = &files;
    places.copy_path = &copy_path;
    return true;
}

std::optional<std::string_view> next_copy_place(SpilledPlaces& places) {
    std::string_view line;
    if (!places.stream || !read_line(*places.stream, places.reader, line)) {
        if (places.stream && places.stream->read_failed()) {
            places.end = could_not(*places.services, Trouble::read_input, *places.copy_path);
        }
        places.stream.reset();
        return std::nullopt;
    }
    std::string& text = places.texts[places.text_index];
    decode_spill_line(line, text);
    places.text_index ^= 1;
    if (places.places_read > 0 && !same_name_columns(text, places.texts[places.text_index])) {
        ++*places.discrepancy_count;
    }
    ++places.places_read;
    return std::string_view(text);
}

void release_large_name(SpilledPlaces& places) {
    places.stream.reset();
    places.services->remove(places.files->spill_path);
    places.services->remove(places.files->sorted_spill_path);
}

}  // namespace korvel
