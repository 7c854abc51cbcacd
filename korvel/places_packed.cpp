// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's places held packed (KORVEL_PACKED_PLACES, as the DOS build has it): each run of
// blanks in two bytes, in a block of the place's own that later names reuse and grow.
#include <algorithm>
#include <new>

#include "analysis.h"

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
    while (bytes.next != bytes.end) {
        const uint8_t* literal = bytes.next;
        while (bytes.next != bytes.end && *bytes.next != blanks_code) ++bytes.next;
        room.append(reinterpret_cast<const char*>(literal),
                    static_cast<size_t>(bytes.next - literal));
        if (bytes.next == bytes.end) break;
        uint8_t count = bytes.next[1];
        bytes.next += 2;
        room.append(count == blanks_code ? 1 : count, count == blanks_code ? '\x01' : ' ');
    }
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

// A diminishing-gap exchange sort: the least code, for the DOS segment, where a name holds 7500
// places at the most.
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

}  // namespace korvel
