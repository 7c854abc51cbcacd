// SPDX-License-Identifier: BSD-2-Clause
// The block scan: the state machine over a block at a time, passing over the stretches that it
// would only walk through (the scan of the POSIX build; the DOS build scans by bytes).
#include <algorithm>
#include <array>

#include "scan_machine.h"
#include "scanner.h"

namespace korvel {

namespace {

// The bytes that, in each state, change nothing but the previous character: no line feed, no
// backslash, nothing that opens or closes anything. A stretch of them is passed over at once.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet inert_bytes(ScanState state) {
    ByteSet inert{};
    for (int byte = 0; byte < 256; ++byte) {
        bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_';
        bool ordinary = byte != '\n' && byte != '\\';
        switch (state) {
            case ScanState::code:
                ordinary = ordinary && !letter && byte != '"' && byte != '\'' && byte != '*' &&
                           byte != '/';
                break;
            case ScanState::identifier:
                ordinary = false;
                break;
            case ScanState::block_comment:
                ordinary = ordinary && byte != '/';
                break;
            case ScanState::line_comment:
                break;
            case ScanState::string:
                ordinary = ordinary && byte != '"';
                break;
            case ScanState::character:
                ordinary = ordinary && byte != '\'';
                break;
        }
        inert[static_cast<size_t>(byte)] = ordinary;
    }
    return inert;
}

constexpr std::array<ByteSet, 6> inert_in_state = {
    inert_bytes(ScanState::code),          inert_bytes(ScanState::identifier),
    inert_bytes(ScanState::block_comment), inert_bytes(ScanState::line_comment),
    inert_bytes(ScanState::string),        inert_bytes(ScanState::character)};

constexpr ByteSet name_bytes = [] {
    ByteSet set{};
    for (int byte = 0; byte < 256; ++byte) {
        set[static_cast<size_t>(byte)] = continues_name(dos::fold(static_cast<char>(byte)));
    }
    return set;
}();

// Passes over the stretch from at that the state machine would only walk through: the inert
// bytes of the state, or the rest of an identifier's characters. Only after a byte that neither
// ends a line nor escapes the next one, as those change how the next byte is taken.
const uint8_t* pass_stretch(Scan& scan, const uint8_t* at, const uint8_t* end) {
    if (scan.line_feed_before || scan.previous == '\\') return at;
    const uint8_t* start = at;
    if (scan.state == ScanState::identifier) {
        for (; at < end && name_bytes[*at]; ++at) {
            if (scan.length < name_columns) {
                scan.record.written()[scan.length] = static_cast<char>(*at);
                scan.record.folded()[scan.length] = dos::fold(static_cast<char>(*at));
                ++scan.length;
            }
        }
    } else {
        const ByteSet& inert = inert_in_state[static_cast<size_t>(scan.state)];
        while (at < end && inert[*at]) ++at;
    }
    if (at != start) scan.previous = at[-1];
    return at;
}

}  // namespace

ScanResult scan_text(dos::Stream& source, uint64_t size, std::string_view file_field,
                     const RunSettings& settings, dos::Stream& work_file) {
    Scan scan{RecordBuilder(file_field), settings.minimum_name_length, !settings.comments,
              !settings.quotes};
    ScanResult result;
    result.written = scan_examined_blocks(source, size, [&](const uint8_t* at, const uint8_t* end) {
        while ((at = pass_stretch(scan, at, end)) < end) {
            int current = next_character(scan, *at++);
            int folded = current >= 'a' && current <= 'z' ? current - ('a' - 'A') : current;
            if (!scan_character(scan, current, folded, work_file)) return false;
            scan.previous = current;
        }
        return true;
    });
    result.lines = scan.lines;
    if (!result.written) return result;
    if (scan.state == ScanState::identifier && !end_identifier(scan, work_file)) {
        result.written = false;
    }
    return result;
}

}  // namespace korvel
