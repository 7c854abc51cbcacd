// SPDX-License-Identifier: BSD-2-Clause
// What both ways of spilling a large name share: the spill file made and closed, lines read from
// blocks, the sorted copy read back, the failures, and the files deleted at the end.
#include "large_name.h"

#include <cstring>

#include "name_spill.h"
#include "sort_step.h"

namespace korvel {

// The returned 1 converts to a RunEnd, so a caller that returns it ends the run with exit status
// 1.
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

// Clears what the previous large name left behind. Once name.spill is set, add_place sends the
// name's further lines to the file instead of the table.
RunEnd start_large_name(dos::Services& services, const WorkFiles& files, LargeName& name) {
    name.spellings.clear();
    name.several = false;
    name.in_order = true;
    name.spill = services.create_own_file(files.spill_path, "w");
    if (!name.spill) return could_not_open(services, files.spill_path);
    return std::nullopt;
}

// False has two meanings: with end set the write failed, with end empty the name has a single
// spelling and nothing to report.
bool close_spill(dos::Services& services, const WorkFiles& files, LargeName& name,
                 SpilledPlaces& places, const std::string& copy_path, RunEnd& end) {
    bool closed = name.spill->close();
    // Reset even when closing fails; an empty spill is what lets the next name start in memory.
    name.spill.reset();
    if (!closed) {
        end = spill_write_failed(services, files);
        return false;
    }
    // release_large_name won't run for this name, so its spill file is deleted here.
    if (!name.several) {
        services.remove(files.spill_path);
        return false;
    }
    places = SpilledPlaces{};
    // A non-null services marks the places as live for next_place and release_spilled_name. The
    // pointers set here are borrowed, so files and copy_path must outlive places.
    places.services = &services;
    places.files = &files;
    places.copy_path = &copy_path;
    return true;
}

// The line excludes its '\n' and points into the block or reader.buffer, so it holds only until
// the next call. False means end of data or a failed read; next_copy_place asks read_failed which.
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
            // Carries a line across blocks: "ab" ending one block and "c\n" opening the next give
            // "abc".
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

std::optional<std::string_view> next_copy_place(SpilledPlaces& places) {
    std::string_view line;
    if (!places.stream || !read_line(*places.stream, places.reader, line)) {
        if (places.stream && places.stream->read_failed()) {
            // The report loop checks places.end after each name, since an empty result alone looks
            // like a normal end.
            places.end = could_not_read(*places.services, *places.copy_path);
        }
        places.stream.reset();
        return std::nullopt;
    }
    std::string& text = places.texts[places.text_index];
    decode_spill_line(line, text);
    // The two texts take turns: place 0 fills texts[0], place 1 fills texts[1], and after the flip
    // text_index picks the previous place for the comparison.
    places.text_index ^= 1;
    if (places.places_read > 0 && !same_name_columns(text, places.texts[places.text_index])) {
        // Changes are counted while reading, so the total is complete only after the last place.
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
