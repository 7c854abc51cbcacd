// SPDX-License-Identifier: BSD-2-Clause
// The block scan: the state machine over a block at a time, passing over the stretches that it
// would only walk through (the scan of the POSIX build; the DOS build scans by bytes).
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

constexpr ByteSet name_starts = [] {
    ByteSet set{};
    for (int byte = 0; byte < 256; ++byte) {
        char folded = dos::fold(static_cast<char>(byte));
        set[static_cast<size_t>(byte)] =
            continues_name(folded) && !(folded >= '0' && folded <= '9');
    }
    return set;
}();

// Passes over the bytes of a comment or a quoted text up to the first that is not inert: eight
// at a time while none of them is one of the three bytes that can end the stretch (a line feed,
// a backslash and the state's own), which is most of a comment. A word with one of them is left
// to the byte-by-byte loop after it, which finds which.
template <uint8_t closing>
const uint8_t* pass_quiet(const uint8_t* at, const uint8_t* end, const ByteSet& inert) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t high_bits = 0x8080808080808080;
    auto has_zero_byte = [](uint64_t word) { return (word - ones) & ~word & high_bits; };
    while (end - at >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        if ((has_zero_byte(word ^ ('\n' * ones)) | has_zero_byte(word ^ ('\\' * ones)) |
             has_zero_byte(word ^ (closing * ones))) != 0)
            break;
        at += 8;
    }
    while (at < end && inert[*at]) ++at;
    return at;
}

// The end of the identifier's characters from at: eight bytes classified at a time, so that
// the end of a name is found without a branch for each of its characters (a byte loop's
// branches, mistaken at each name's end, came to a quarter of the scan). Always inline: a call
// for each identifier took nearly a tenth of the scan.
[[gnu::always_inline]] inline const uint8_t* name_end(const uint8_t* at, const uint8_t* end) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t high_bits = 0x8080808080808080;
    while (end - at >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        // Within each byte's low seven bits a bias sets the top bit from the range's first
        // byte up, or past its last; no sum carries into the next byte. Letters are taken in
        // either case by setting the bit that tells a small letter from its capital.
        uint64_t low = word & ~high_bits;
        uint64_t cased = low | (0x20 * ones);
        uint64_t letter = (cased + (0x80 - 'a') * ones) & ~(cased + (0x80 - 'z' - 1) * ones);
        uint64_t digit = (low + (0x80 - '0') * ones) & ~(low + (0x80 - '9' - 1) * ones);
        uint64_t underscore = ~((low ^ ('_' * ones)) + 0x7F * ones);
        uint64_t others = ~((letter | digit | underscore) & ~word) & high_bits;
        if (others != 0) {
            int bit = std::endian::native == std::endian::little ? std::countr_zero(others)
                                                                 : std::countl_zero(others);
            return at + bit / 8;
        }
        at += 8;
    }
    while (at < end && name_bytes[*at]) ++at;
    return at;
}

// Adds the characters of an identifier from..to to the one in progress, up to its columns.
void add_to_name(Scan& scan, const uint8_t* from, const uint8_t* to) {
    size_t room = name_columns - scan.length;
    if (static_cast<size_t>(to - from) > room) to = from + room;
    char* written = scan.record.written() + scan.length;
    char* folded = scan.record.folded() + scan.length;
    scan.length += static_cast<size_t>(to - from);
    for (; from < to; ++from, ++written, ++folded) {
        *written = static_cast<char>(*from);
        *folded = dos::fold(static_cast<char>(*from));
    }
}

// Takes the identifier of the given length that starts at from, with at least name_columns + 1
// bytes of the block there, as the one in progress: its columns copied, folded and blank-padded
// a word at a time rather than a byte at a time (a byte loop took a fifth of the scan, and the
// padding's calls to fill the columns a few more per cent of the run).
void take_name(Scan& scan, const uint8_t* from, size_t length) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t high_bits = 0x8080808080808080;
    constexpr uint64_t blanks = ' ' * ones;
    char* written = scan.record.written();
    char* folded = scan.record.folded();
    scan.length = std::min(length, name_columns);
    for (size_t k = 0; k <= name_columns; k += sizeof(uint64_t)) {
        uint64_t word = 0;
        std::memcpy(&word, from + k, sizeof word);
        // The bytes of the word that are the name's, the first in memory the first kept; the
        // blank after the columns is never one of them.
        size_t kept = scan.length > k ? std::min(scan.length - k, sizeof word) : 0;
        uint64_t name_bytes_kept = 0;
        if (kept == sizeof word) {
            name_bytes_kept = ~uint64_t{0};
        } else if constexpr (std::endian::native == std::endian::little) {
            name_bytes_kept = (uint64_t{1} << (8 * kept)) - 1;
        } else {
            name_bytes_kept = ~(~uint64_t{0} >> (8 * kept));
        }
        word = (word & name_bytes_kept) | (blanks & ~name_bytes_kept);
        std::memcpy(written + k, &word, sizeof word);
        // Each byte's low seven bits plus a bias sets its top bit from 'a' up, or past 'z'; no
        // sum carries into the next byte. A small letter's top bit, shifted, is the 20h that
        // takes it to its capital.
        uint64_t low = word & ~high_bits;
        uint64_t from_a = low + (0x80 - 'a') * ones;
        uint64_t past_z = low + (0x80 - 'z' - 1) * ones;
        uint64_t small = from_a & ~past_z & ~word & high_bits;
        word -= small >> 2;
        std::memcpy(folded + k, &word, sizeof word);
    }
}

// Passes over the stretch from at that the state machine would only walk through, and the
// identifiers in it: code's inert bytes and each identifier that ends before the block does,
// recorded when the byte after it is seen; a comment's or a quoted text's inert bytes. Only
// after a byte that does not escape the next one, as that changes how the next byte is taken.
// False when a record could not be written.
bool pass_stretch(Scan& scan, const uint8_t*& position, const uint8_t* end,
                  dos::Stream& work_file) {
    if (position == end || scan.previous == '\\') return true;
    // The line the next byte begins is counted here, as that byte is examined in any case.
    if (scan.line_feed_before) {
        ++scan.lines;
        scan.line_feed_before = false;
    }
    const uint8_t* at = position;
    bool written = true;
    switch (scan.state) {
        case ScanState::identifier: {
            const uint8_t* start = at;
            at = name_end(at, end);
            add_to_name(scan, start, at);
            if (at == end) break;
            // The byte after it is examined as code, once the identifier has ended.
            written = end_identifier(scan, work_file);
            if (!written) break;
            [[fallthrough]];
        }
        case ScanState::code: {
            const ByteSet& inert = inert_in_state[static_cast<size_t>(ScanState::code)];
            for (;;) {
                while (at < end && inert[*at]) ++at;
                if (at == end || !name_starts[*at]) break;
                const uint8_t* start = at++;
                at = name_end(at, end);
                if (end - start > static_cast<ptrdiff_t>(name_columns) && at < end) {
                    // Its end is in the block: recorded at once, its columns padded already.
                    take_name(scan, start, static_cast<size_t>(at - start));
                    written = static_cast<int>(scan.length) < scan.minimum ||
                              scan.record.write_padded(scan.length, scan.lines, work_file);
                    scan.length = 0;
                    if (!written) break;
                    continue;
                }
                add_to_name(scan, start, at);
                if (at == end) {
                    scan.state = ScanState::identifier;
                    break;
                }
                written = end_identifier(scan, work_file);
                if (!written) break;
            }
            break;
        }
        case ScanState::block_comment:
            at = pass_quiet<'/'>(at, end, inert_in_state[static_cast<size_t>(scan.state)]);
            break;
        case ScanState::line_comment:
            at = pass_quiet<'\n'>(at, end, inert_in_state[static_cast<size_t>(scan.state)]);
            break;
        case ScanState::string:
            at = pass_quiet<'"'>(at, end, inert_in_state[static_cast<size_t>(scan.state)]);
            break;
        case ScanState::character:
            at = pass_quiet<'\''>(at, end, inert_in_state[static_cast<size_t>(scan.state)]);
            break;
    }
    if (at != position) scan.previous = at[-1];
    position = at;
    return written;
}

}  // namespace

ScanResult scan_text(dos::Stream& source, uint64_t size, std::string_view file_field,
                     const RunSettings& settings, dos::Stream& work_file) {
    Scan scan{RecordBuilder(file_field), settings.minimum_name_length, !settings.comments,
              !settings.quotes};
    ScanResult result;
    result.written = scan_examined_blocks(source, size, [&](const uint8_t* at, const uint8_t* end) {
        for (;;) {
            if (!pass_stretch(scan, at, end, work_file)) return false;
            if (at == end) return true;
            int current = next_character(scan, *at++);
            int folded = current >= 'a' && current <= 'z' ? current - ('a' - 'A') : current;
            if (!scan_character(scan, current, folded, work_file)) return false;
            scan.previous = current;
        }
    });
    result.lines = scan.lines;
    if (!result.written) return result;
    if (scan.state == ScanState::identifier && !end_identifier(scan, work_file)) {
        result.written = false;
    }
    return result;
}

}  // namespace korvel
