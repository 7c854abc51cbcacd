// The discrepancy analysis: one pass over the sorted work file with one name's lines in memory;
// with /U a name too large for memory goes through a spill file (large_name.cpp).
#include "analysis.h"

#include <algorithm>
#include <new>
#include <utility>

namespace korvel {

namespace {

constexpr uint8_t blanks_code = 0x01;
constexpr size_t block_header = 4;
constexpr size_t most_packed = 0xFFFF;

uint16_t read_word(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
void write_word(uint8_t* bytes, size_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

// Packing: a run of 2 to 255 blanks is blanks_code and its length; blanks_code itself is
// blanks_code twice; every other byte is itself. Writes to out unless it is null; the size.
size_t pack(std::string_view text, uint8_t* out) {
    size_t size = 0;
    for (size_t at = 0; at < text.size(); size += 2) {
        size_t run = 0;
        while (at + run < text.size() && text[at + run] == ' ' && run < 255) ++run;
        auto first = static_cast<uint8_t>(text[at]);
        uint8_t second = blanks_code;
        if (run >= 2) {
            first = blanks_code;
            second = static_cast<uint8_t>(run);
            at += run;
        } else {
            ++at;
            if (first != blanks_code) {
                if (out != nullptr) out[size] = first;
                --size;  // one byte: the loop counts two
                continue;
            }
        }
        if (out != nullptr) {
            out[size] = first;
            out[size + 1] = second;
        }
    }
    return size;
}

// The unpacked bytes one at a time; -1 after the last.
struct Unpacker {
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    int blanks = 0;

    int get() {
        if (blanks > 0) {
            --blanks;
            return ' ';
        }
        if (next == end) return -1;
        uint8_t byte = *next++;
        if (byte != blanks_code) return byte;
        uint8_t count = *next++;
        if (count == blanks_code) return blanks_code;
        blanks = count - 1;
        return ' ';
    }
};

Unpacker unpacker(const std::unique_ptr<uint8_t[]>& block) {
    if (!block) return {};
    const uint8_t* packed = block.get() + block_header;
    return {packed, packed + read_word(block.get() + 2)};
}

// The line's entry; false when memory ran out.
bool copy_entry(OccurrenceEntry& entry, std::string_view line) {
    return entry.assign(record_entry(line));
}

int insufficient_memory(dos::Stream& console) {
    console.write("\n*** Insufficient memory ***");
    return 1;
}

// The name being gathered leaves memory: the entries so far start its spill file.
RunEnd start_spill(Analysis& analysis) {
    if (RunEnd end = start_large_name(analysis.services, analysis.files, analysis.large)) {
        return end;
    }
    for (int place = 0; place < analysis.count; ++place) {
        if (!add_large_place(analysis.large, analysis.table.places[place].text(analysis.unpacked),
                             analysis.spill_line)) {
            return spill_write_failed(analysis.services, analysis.files);
        }
    }
    analysis.count = 0;
    analysis.entry_bytes = 0;
    return std::nullopt;
}

// Adds one line to the name being gathered.
RunEnd add_place(Analysis& analysis, std::string_view line) {
    if (analysis.unlimited && !analysis.large.spill &&
        (analysis.count >= analysis.places_held || analysis.entry_bytes > entry_bytes_held)) {
        if (RunEnd end = start_spill(analysis)) return end;
    }
    if (analysis.large.spill) {
        if (!add_large_place(analysis.large, record_entry(line), analysis.spill_line)) {
            return spill_write_failed(analysis.services, analysis.files);
        }
        return std::nullopt;
    }
    dos::Stream& console = analysis.services.standard_output();
    OccurrenceEntry* entry = occurrence_slot(analysis.table, analysis.count, line, console);
    if (entry == nullptr) return 1;
    if (!copy_entry(*entry, line)) return insufficient_memory(console);
    ++analysis.count;
    analysis.entry_bytes += record_entry(line).size();
    return std::nullopt;
}

// A large name with more than one spelling is offered from its spill file.
bool examine_large_name(Analysis& analysis) {
    bool offered = false;
    analysis.name = NamePlaces{};
    analysis.end = finish_large_name(analysis.services, analysis.files, analysis.large,
                                     analysis.name.spilled, analysis.discrepancy_count, offered);
    return offered && !analysis.end;
}

// Sorts a gathered name and offers it when its entries differ in the name as written.
bool examine_name(Analysis& analysis) {
    if (analysis.large.spill) return examine_large_name(analysis);
    if (analysis.count < 2) return false;
    std::span<OccurrenceEntry> entries(analysis.table.places.data(),
                                       static_cast<size_t>(analysis.count));
    sort_entries(entries);
    int32_t changes = 0;
    std::string before;
    for (size_t k = 1; k < entries.size(); ++k) {
        if (!same_name_columns(entries[k - 1].text(before), entries[k].text(analysis.unpacked))) {
            ++changes;
        }
    }
    if (changes == 0) return false;
    analysis.discrepancy_count += changes;
    analysis.name = NamePlaces{};
    analysis.name.entries = entries;
    return true;
}

// The current line joins the name being gathered; its folded name is the one the next line is
// compared with.
bool place_line(Analysis& analysis) {
    analysis.end = add_place(analysis, analysis.line);
    if (analysis.end) return false;
    analysis.previous_name.assign(analysis.line.substr(0, name_columns));
    return true;
}

// A large name is done with once it has been reported.
void release_spilled_name(Analysis& analysis) {
    if (analysis.name.spilled.services == nullptr) return;
    release_large_name(analysis.name.spilled);
    analysis.name = NamePlaces{};
}

}  // namespace

bool OccurrenceEntry::assign(std::string_view text) {
    size_t size = pack(text, nullptr);
    if (!block_ || read_word(block_.get()) < size) {
        block_.reset();
        // Rounded up to the heap's 8-byte steps (after its own 4-byte header), so that a later
        // name's slightly longer entry still fits.
        size_t room = (size + block_header + 4 + 7) / 8 * 8 - block_header - 4;
        if (room > most_packed) return false;
        block_.reset(new (std::nothrow) uint8_t[room + block_header]);
        if (!block_) return false;
        write_word(block_.get(), room);
    }
    write_word(block_.get() + 2, size);
    pack(text, block_.get() + block_header);
    return true;
}

std::string_view OccurrenceEntry::text(std::string& room) const {
    room.clear();
    Unpacker bytes = unpacker(block_);
    while (bytes.next != bytes.end || bytes.blanks > 0)
        room.push_back(static_cast<char>(bytes.get()));
    return room;
}

int compare_texts(const OccurrenceEntry& first, const OccurrenceEntry& second) {
    Unpacker a = unpacker(first.block_);
    Unpacker b = unpacker(second.block_);
    // Packed bytes that agree from the start stand for the same text: they are passed over a
    // whole byte or run at a time, which is where the entries of one name mostly agree.
    while (a.next != a.end && b.next != b.end && *a.next == *b.next) {
        if (*a.next == 0) return 0;  // the end of both C strings
        if (*a.next == blanks_code) {
            if (a.next[1] != b.next[1]) break;
            ++a.next;
            ++b.next;
        }
        ++a.next;
        ++b.next;
    }
    for (;;) {
        int x = std::max(a.get(), 0);
        int y = std::max(b.get(), 0);
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
}

OccurrenceEntry* occurrence_slot(OccurrenceTable& table, int place, std::string_view line,
                                 dos::Stream& console) {
    if (place <= table.highest_allocated) return &table.places[place];
    if (table.highest_allocated + 1 >= occurrence_places) {
        std::string_view shown = record_entry(line);
        console.print("\n*** Exceeded %d max occurrences of same name: %.*s", occurrence_places,
                      static_cast<int>(std::min<size_t>(shown.size(), name_columns + 1)),
                      shown.data());
        return nullptr;
    }
    ++table.highest_allocated;
    return &table.places[table.highest_allocated];
}

int16_t span_to_blank(std::string_view entry) {
    for (size_t position = 1; position < name_columns + 1; ++position) {
        if (position < entry.size() && entry[position] == ' ') {
            return static_cast<int16_t>(position);
        }
    }
    return static_cast<int16_t>(name_columns + 1);
}

int16_t span_to_blank(const OccurrenceEntry& entry) {
    std::string room;
    return span_to_blank(entry.text(room));
}

void sort_entries(std::span<OccurrenceEntry> entries) {
    size_t count = entries.size();
    size_t gap = count;
    bool swapped = false;
    while (swapped || gap > 1) {
        gap = (gap / 2) | 1;
        swapped = false;
        for (size_t i = 0; i + gap < count; ++i) {
            if (compare_texts(entries[i], entries[i + gap]) > 0) {
                std::swap(entries[i], entries[i + gap]);
                swapped = true;
            }
        }
    }
}

std::optional<std::string_view> next_place(NamePlaces& places) {
    if (places.spilled.services != nullptr) return next_spilled_place(places.spilled);
    if (places.next_entry == places.entries.size()) return std::nullopt;
    SpilledPlaces& texts = places.spilled;
    texts.text_index ^= 1;
    return places.entries[places.next_entry++].text(texts.texts[texts.text_index]);
}

bool next_discrepant_name(Analysis& analysis) {
    release_spilled_name(analysis);
    while (!analysis.finished && !analysis.end) {
        if (analysis.line_waiting) {
            analysis.line_waiting = false;
            analysis.count = 0;
            analysis.entry_bytes = 0;
            if (!place_line(analysis)) return false;
            continue;
        }
        if (!read_line(analysis.sorted_file, analysis.reader, analysis.line)) {
            analysis.finished = true;
            return examine_name(analysis);
        }
        if (!same_name_columns(analysis.line, analysis.previous_name)) {
            analysis.line_waiting = true;
            if (examine_name(analysis)) return true;
            continue;
        }
        if (!place_line(analysis)) return false;
    }
    return false;
}

}  // namespace korvel
