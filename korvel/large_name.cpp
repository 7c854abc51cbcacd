// SPDX-License-Identifier: BSD-2-Clause
// What both ways of spilling a large name share: the spill file made and closed, lines read from
// blocks, the sorted copy read back, the failures, and the files deleted at the end.
#include "large_name.h"

#include <utility>

#include "name_spill.h"
#include "run_messages.h"
#include "sort_step.h"

namespace korvel {

// Clears what the previous large name left, so that one LargeName can serve again. in_order starts
// true, since no place has yet broken the order.
RunEnd start_large_name(dos::Services& services, const WorkFiles& files, LargeName& name) {
    name.spellings.clear();
    name.several = false;
    name.in_order = true;
    name.watch = SpellingWatch{};
    name.spill = services.create_own_file(files.spill_path, "w");
    if (!name.spill) return could_not(services, Trouble::open_work, files.spill_path);
    return std::nullopt;
}

bool close_spill(dos::Services& services, const WorkFiles& files, LargeName& name, RunEnd& end) {
    // The result of close() is kept before the stream is let go, because a write held back until
    // then can fail only here.
    bool closed = name.spill->close();
    name.spill.reset();
    if (!closed) {
        end = could_not(services, Trouble::write_work, files.spill_path);
        return false;
    }
    // end is left untouched here, so a caller that gets false tells a name with one spelling from
    // a failed write by whether end holds a status.
    if (!name.several) {
        services.remove(files.spill_path);
        return false;
    }
    return true;
}

SpilledPlaces::SpilledPlaces(dos::Services& services, const WorkFiles& files,
                             std::vector<std::string> spellings)
    : kind_(Kind::passes),
      services_(services),
      spill_path_(files.spill_path),
      sorted_spill_path_(files.sorted_spill_path),
      spellings_(std::move(spellings)) {}

SpilledPlaces::SpilledPlaces(dos::Services& services, const WorkFiles& files,
                             bool copy_in_spill_file, std::unique_ptr<dos::Stream> stream)
    : kind_(Kind::sorted_copy),
      services_(services),
      spill_path_(files.spill_path),
      sorted_spill_path_(files.sorted_spill_path),
      copy_in_spill_file_(copy_in_spill_file),
      stream_(std::move(stream)) {}

std::string& SpilledPlaces::next_text() {
    std::string& text = texts_[text_index_];
    // After the flip text_index_ names the other text, the one handed out the time before;
    // next_copy_place() relies on this for its comparison.
    text_index_ ^= 1;
    return text;
}

std::optional<std::string_view> SpilledPlaces::next_copy_place() {
    std::string_view line;
    // The stream is null once the copy has ended or failed, so further calls keep giving nothing.
    if (!stream_ || !read_text_line(*stream_, reader_, line)) {
        // read_text_line() gives false for the end and for a failure alike; only the stream can
        // tell them apart, so it is asked before it is reset.
        if (stream_ && stream_->read_failed()) {
            failure_ = could_not(services_, Trouble::read_input,
                                 copy_in_spill_file_ ? spill_path_ : sorted_spill_path_);
        }
        stream_.reset();
        return std::nullopt;
    }
    std::string& text = next_text();
    decode_spill_line(line, text);
    // Sorted places put equal spellings side by side, so each change of the name columns counts
    // once: Foo, Foo, foo gives 1. The first place has none before it to compare with.
    if (places_read_ > 0 && !same_name_columns(text, texts_[text_index_])) ++changes_;
    ++places_read_;
    return std::string_view(text);
}

void SpilledPlaces::release() {
    // The stream is closed first, as some hosts refuse to delete an open file.
    stream_.reset();
    services_.remove(spill_path_);
    services_.remove(sorted_spill_path_);
}

}  // namespace korvel
