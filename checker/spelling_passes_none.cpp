// SPDX-License-Identifier: BSD-2-Clause
// A large name spilled with its names in hexadecimal and sorted through the command processor,
// for a build without the passes (KORVEL_SPELLING_PASSES OFF, as the DOS build has it, for room
// in its segment).
#include "large_name.h"
#include "name_spill.h"
#include "sort_step.h"

namespace korvel {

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
    RunEnd end;
    if (!close_spill(services, files, name, places, files.sorted_spill_path, end)) return end;
    places.sorted_copy = true;
    places.discrepancy_count = &discrepancy_count;
    end = sort_file(services, files.spill_path, files.sorted_spill_path, places.stream);
    if (end) return end;
    offered = true;
    return std::nullopt;
}

std::optional<std::string_view> next_spilled_place(SpilledPlaces& places) {
    return next_copy_place(places);
}

}  // namespace korvel
