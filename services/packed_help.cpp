// SPDX-License-Identifier: BSD-2-Clause
// Expands a packed help body line by line into a fixed line buffer and prints each line.
#include "packed_help.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace dos {

namespace {

// A line of this many characters or more is printed without a line feed.
constexpr size_t line_feed_width = 80;
// One line, its line feed and the terminating NUL.
constexpr size_t line_buffer_size = 84;
// Characters beyond this are dropped, so the line feed and the NUL always fit.
constexpr size_t longest_line = line_buffer_size - 1;

struct LineBuffer {
    std::array<uint8_t, line_buffer_size> bytes{};
    size_t position = 0;

    void put(uint8_t byte) {
        if (position < longest_line) bytes[position++] = byte;
    }
};

// The text of word j, found by walking the length bytes from the area's start. A walk that
// leaves the area (a table shorter than its word codes claim) gives the part inside it.
std::span<const uint8_t> word_text(std::span<const uint8_t> area, size_t word) {
    size_t offset = 0;
    size_t length = 0;
    for (size_t step = 0; step <= word; ++step) {
        offset += length;
        if (offset >= area.size()) return {};
        length = area[offset];
        ++offset;
    }
    return area.subspan(offset, std::min(length, area.size() - offset));
}

// Prints the line as "%s" would: up to its first NUL, which a word's text may hold.
bool print_line(const LineBuffer& line, Stream& out) {
    auto begin = line.bytes.begin();
    auto end = std::find(begin, begin + line.position, uint8_t{0});
    return out.write(std::string_view(reinterpret_cast<const char*>(line.bytes.data()),
                                      static_cast<size_t>(end - begin)));
}

}  // namespace

void print_packed_help(const PackedHelp& help, Stream& out) {
    if (help.area.empty() || help.body_first > help.body_last) return;
    size_t last = std::min(help.body_last, help.area.size() - 1);
    LineBuffer line;
    for (size_t at = help.body_first; at <= last; ++at) {
        uint8_t byte = help.area[at];
        if (byte >= packed_first_word && byte < help.first_above_words) {
            for (uint8_t text_byte : word_text(help.area, byte - packed_first_word)) {
                line.put(text_byte);
            }
        } else if (byte == packed_blank_run) {
            // The count byte belongs to the code; a code at the body's very end has none.
            if (at == last) break;
            ++at;
            for (int blank = packed_blank_bias; blank < help.area[at]; ++blank) line.put(' ');
        } else if (byte == packed_line_end) {
            bool last_line_without_feed = !help.final_line_feed && at == last;
            if (line.position < line_feed_width && !last_line_without_feed) {
                line.bytes[line.position++] = '\n';
            }
            if (!print_line(line, out)) return;
            line.position = 0;
        } else {
            line.put(byte);
        }
    }
}

}  // namespace dos
