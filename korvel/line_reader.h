// SPDX-License-Identifier: BSD-2-Clause
// The lines of a text stream taken straight from its blocks, for the sorted work file and the
// spill files that KORVEL reads back.
#pragma once

#include <string>
#include <string_view>

#include "stream.h"

namespace korvel {

// Lines taken from a stream's blocks: the rest of the block read last, and a line that ran over
// its end.
struct LineReader {
    std::string_view block;
    std::string buffer;
};

// The next line without its line end: a view into the stream's block or, when the line runs
// over the end of a block, into the reader's buffer; valid until the next read. False at the
// end of the file, where a last line without a line end is dropped.
bool read_line(dos::Stream& in, LineReader& reader, std::string_view& line);

}  // namespace korvel
