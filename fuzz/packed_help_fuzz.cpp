// SPDX-License-Identifier: BSD-2-Clause
// The packed-help printer on arbitrary bytes (any word table, any body, any bounds) against a
// reference expansion that builds each line without a fixed buffer and then applies the line
// rule: at most 83 characters kept, a line feed below 80, the line printed up to a NUL.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "packed_help.h"

namespace {

constexpr size_t kept_characters = 83;
constexpr size_t line_feed_width = 80;

// Word j of the table, found by walking the length bytes; the part inside the area when the
// walk or the text runs past its end.
std::string word_text(const std::string& area, size_t word) {
    size_t offset = 0;
    size_t length = 0;
    for (size_t step = 0; step <= word; ++step) {
        offset += length;
        if (offset >= area.size()) return "";
        length = static_cast<unsigned char>(area[offset]);
        ++offset;
    }
    return area.substr(offset, length);
}

std::string reference_help(const std::string& area, size_t first, size_t last,
                           unsigned first_above_words, bool final_line_feed) {
    std::string printed;
    if (area.empty()) return printed;
    last = std::min(last, area.size() - 1);
    std::string line;
    for (size_t at = first; at <= last; ++at) {
        unsigned char byte = area[at];
        if (byte >= 0x7F && byte < first_above_words) {
            line += word_text(area, byte - 0x7F);
        } else if (byte == 0x0B) {
            if (at == last) break;
            int count = static_cast<unsigned char>(area[++at]) - 0x20;
            if (count > 0) line += std::string(count, ' ');
        } else if (byte == 0x0A) {
            std::string shown = line.substr(0, kept_characters);
            if (line.size() < line_feed_width && (final_line_feed || at != last)) shown += '\n';
            printed += shown.substr(0, shown.find('\0'));
            line.clear();
        } else {
            line += static_cast<char>(byte);
        }
    }
    return printed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    uint8_t first_above_words = input.ConsumeIntegral<uint8_t>();
    bool final_line_feed = input.ConsumeBool();
    uint16_t first = input.ConsumeIntegral<uint16_t>();
    uint16_t extent = input.ConsumeIntegral<uint16_t>();
    size_t block_size = fuzzing::block_size_from(input);
    std::string area = input.ConsumeRemainingBytesAsString();
    // Bounds mostly inside the area, sometimes past its end.
    size_t body_first = area.empty() ? 0 : first % (area.size() + 2);
    size_t body_last = body_first + extent % (area.size() + 3);

    dos::PackedHelp help;
    help.area =
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(area.data()), area.size());
    help.body_first = body_first;
    help.body_last = body_last;
    help.first_above_words = first_above_words;
    help.final_line_feed = final_line_feed;

    std::string printed;
    auto out = fuzzing::string_stream(printed, "wb", block_size);
    dos::print_packed_help(help, *out);
    if (!out->close()) fuzzing::finding("the output did not close");
    fuzzing::expect_bytes(
        printed, reference_help(area, body_first, body_last, first_above_words, final_line_feed),
        "help screen");
    return 0;
}
