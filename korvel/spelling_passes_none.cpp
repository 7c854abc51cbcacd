// SPDX-License-Identifier: BSD-2-Clause
// A large name spilled with its names in hexadecimal and sorted through the command processor,
// for a build without the passes (KORVEL_SPELLING_PASSES OFF, as the DOS build has it, for room
// in its segment).
#include <utility>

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
                         std::optional<SpilledPlaces>& places, int32_t& known_changes) {
    places.reset();
    known_changes = 0;
    RunEnd end;
    if (!close_spill(services, files, name, end)) return end;
    std::unique_ptr<dos::Stream> sorted;
    end = sort_file(services, files.spill_path, files.sorted_spill_path, sorted);
    if (end) return end;
    places.emplace(services, files, false, std::move(sorted));
    return std::nullopt;
}

std::optional<std::string_view> SpilledPlaces::next() {
    return next_copy_place();
}

}  // namespace korvel
