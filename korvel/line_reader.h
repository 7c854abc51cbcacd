// SPDX-License-Identifier: BSD-2-Clause
// The lines of a text stream taken straight from its blocks, for the sorted work file and the
// spill files that KORVEL reads back.
#pragma once

#include <string>
#include <string_view>

#include "stream.h"

namespace korvel {

#if KORVEL_READ_AHEAD
class ReadAhead;
#endif

// Lines taken from a stream's blocks: the rest of the block read last, and a line that ran over
// its end.
struct LineReader {
    std::string_view block;
    std::string buffer;
#if KORVEL_TEXT_LINES
    bool ended = false;  // a 1Ah ended the text
#endif
#if KORVEL_READ_AHEAD
    // Told of every block read_text_line takes from a binary stream, to keep its reading ahead
    // of the lines.
    ReadAhead* ahead = nullptr;
#endif
};

// The next line without its line end: a view into the stream's block or, when the line runs
// over the end of a block, into the reader's buffer; valid until the next read. False at the
// end of the file, where a last line without a line end is dropped.
bool read_line(dos::Stream& in, LineReader& reader, std::string_view& line);

// The lines of a file KORVEL wrote in text mode (its work files), as a text-mode read gives
// them: every CR dropped, the text ended at its first 1Ah. A build with KORVEL_TEXT_LINES opens
// them in binary (text_lines_mode) and finds the line ends and the CRs in one look at the
// bytes (text_lines.cpp), instead of the stream's moving every line over its CR; a text-mode
// stream is read as read_line() reads it.
#if KORVEL_TEXT_LINES
inline constexpr const char* text_lines_mode = "rb";
bool read_text_line(dos::Stream& in, LineReader& reader, std::string_view& line);
#else
inline constexpr const char* text_lines_mode = "r";
inline bool read_text_line(dos::Stream& in, LineReader& reader, std::string_view& line) {
    return read_line(in, reader, line);
}
#endif

}  // namespace korvel
