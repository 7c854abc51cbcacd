// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's identifier scanner inside: the six-state machine that both ways of scanning step,
// one examined character at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "name_record.h"
#include "scanner.h"

namespace korvel {

enum class ScanState { code, identifier, block_comment, line_comment, string, character };

constexpr bool continues_name(int folded) {
    return (folded >= 'A' && folded <= 'Z') || folded == '_' || (folded >= '0' && folded <= '9');
}

// The scan of one file: the state machine's position and the record it fills.
struct Scan {
    RecordBuilder record;
    int minimum;
    bool comment_delimiters;
    bool quote_delimiters;
    ScanState state = ScanState::code;
    int previous = escape_marker;
    size_t length = 0;  // of the identifier in progress
    int64_t lines = 1;
    // The byte examined last was a line feed, escaped or not: the next one starts a new line.
    bool line_feed_before = false;
};

// Steps 3 and 4 for one examined byte: every line feed ends a line, also one after a
// backslash, and a byte after a backslash becomes the escape marker.
inline int next_character(Scan& scan, int byte) {
    if (scan.line_feed_before) ++scan.lines;
    scan.line_feed_before = byte == '\n';
    return scan.previous == '\\' ? escape_marker : byte;
}

// Hands each block of the text to scan_block, up to the size + 1 bytes that are examined, until
// it returns false (a record could not be written); false then.
template <class ScanBlock>
bool scan_examined_blocks(dos::Stream& source, uint64_t size, ScanBlock scan_block) {
    uint64_t left = size == UINT64_MAX ? size : size + 1;
    for (std::span<const uint8_t> block = source.read_block(); !block.empty() && left > 0;
         block = source.read_block()) {
        size_t length = static_cast<size_t>(std::min<uint64_t>(block.size(), left));
        left -= length;
        if (!scan_block(block.data(), block.data() + length)) return false;
    }
    return true;
}

// The one place a record is written: the identifier in progress has ended, and it is recorded
// when it is long enough. False when the work file could not take it.
inline bool end_identifier(Scan& scan, dos::Stream& work_file) {
    bool written = static_cast<int>(scan.length) < scan.minimum ||
                   scan.record.write(scan.length, scan.lines, work_file);
    scan.length = 0;
    scan.state = ScanState::code;
    return written;
}

// State 0: a delimiter opens a comment, a string or a character constant; a letter or "_"
// begins an identifier.
inline void act_in_code(Scan& scan, int current, int folded) {
    if (folded == '"') {
        if (scan.quote_delimiters) scan.state = ScanState::string;
    } else if (folded == '\'') {
        if (scan.quote_delimiters) scan.state = ScanState::character;
    } else if (folded == '*') {
        if (scan.comment_delimiters && scan.previous == '/') scan.state = ScanState::block_comment;
    } else if (folded == '/') {
        if (scan.comment_delimiters && scan.previous == '/') scan.state = ScanState::line_comment;
    } else if ((folded >= 'A' && folded <= 'Z') || folded == '_') {
        scan.record.written()[0] = static_cast<char>(current);
        scan.record.folded()[0] = static_cast<char>(folded);
        scan.length = 1;
        scan.state = ScanState::identifier;
    }
}

// One examined character; false when a record could not be written.
inline bool scan_character(Scan& scan, int current, int folded, dos::Stream& work_file) {
    switch (scan.state) {
        case ScanState::identifier:
            if (continues_name(folded)) {
                if (scan.length < name_columns) {
                    scan.record.written()[scan.length] = static_cast<char>(current);
                    scan.record.folded()[scan.length] = static_cast<char>(folded);
                    ++scan.length;
                }
                return true;
            }
            if (!end_identifier(scan, work_file)) return false;
            act_in_code(scan, current, folded);
            return true;
        case ScanState::code:
            act_in_code(scan, current, folded);
            return true;
        case ScanState::block_comment:
            if (current == '/' && scan.previous == '*') scan.state = ScanState::code;
            return true;
        case ScanState::line_comment:
            if (current == '\n') scan.state = ScanState::code;
            return true;
        case ScanState::string:
            if (current == '"') scan.state = ScanState::code;
            return true;
        case ScanState::character:
            if (current == '\'') scan.state = ScanState::code;
            return true;
    }
    return true;
}

}  // namespace korvel
