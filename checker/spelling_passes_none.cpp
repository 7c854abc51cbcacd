// A large name spilled with its names in hexadecimal and sorted through the command processor,
// for a build without the passes (KORVEL_SPELLING_PASSES OFF, as the DOS build has it, for room
// in its segment).
#include "large_name.h"
#include "name_spill.h"
#include "sort_step.h"

namespace korvel {

RunEnd start_large_name(dos::Services& services, const WorkFiles& files, LargeName& name) {
    name.spellings.clear();
    name.several = false;
    name.spill = services.create_own_file(files.spill_path, "w");
    if (!name.spill) return could_not_open(services, files.spill_path);
    return std::nullopt;
}

bool add_large_place(LargeName& name, std::string_view entry, std::string& line) {
    if (name.spellings.empty()) {
        name.spellings.push_back(SpellingSeen{std::string(entry), std::string()});
    } else if (!same_name_columns(entry, name.spellings.front().spelling)) {
        name.several = true;
    }
    encode_spill_line(entry, line);
    return name.spill->write(line);
}

RunEnd finish_large_name(dos::Services& services, const WorkFiles& files, LargeName& name,
                         SpilledPlaces& places, int32_t& discrepancy_count, bool& offered) {
    offered = false;
    bool closed = name.spill->close();
    name.spill.reset();
    if (!closed) return spill_write_failed(services, files);
    if (!name.several) {
        services.remove(files.spill_path);
        return std::nullopt;
    }
    places = SpilledPlaces{};
    places.services = &services;
    places.files = &files;
    places.copy_path = &files.sorted_spill_path;
    places.sorted_copy = true;
    places.discrepancy_count = &discrepancy_count;
    if (RunEnd end =
            sort_file(services, files.spill_path, files.sorted_spill_path, places.stream)) {
        return end;
    }
    offered = true;
    return std::nullopt;
}

std::optional<std::string_view> next_spilled_place(SpilledPlaces& places) {
    return next_copy_place(places);
}

}  // namespace korvel
