// SPDX-License-Identifier: BSD-2-Clause
// Lines of a temporary file handled where they lie: found, and compared piece by piece only as
// far as they agree, so that a line of any length costs no more memory than two small buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "line_order.h"

namespace sort_filter {

// A line in the file: its bytes at offset, length bytes without the line end.
struct FileLine {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool crlf = false;
    uint64_t end() const { return offset + length + (crlf ? 2 : 1); }  // after its line end
};

class FileLines {
public:
    // scratch: at least two bytes, shared out between the two lines of a comparison.
    FileLines(int fd, std::span<uint8_t> scratch);

    // The line that starts at offset and ends at or before end. False on a read failure or a
    // missing line end (errno).
    bool line_at(uint64_t offset, uint64_t end, FileLine& line);
    // The first line start at or after position, where begin (a line start) <= position <= end;
    // end when none lies before it.
    bool next_line_start(uint64_t begin, uint64_t position, uint64_t end, uint64_t& start);
    // Below zero when a goes first in the order (its direction included), zero when equal.
    bool compare(const FileLine& a, const FileLine& b, const LineOrder& order, int& result);
    // The same for the line that starts at offset and ends before end against other, reading
    // the line only as far as the two differ where that is near its start.
    bool compare_at(uint64_t offset, uint64_t end, const FileLine& other, const LineOrder& order,
                    int& result);
    // Bytes read so far, for a caller that bounds what its comparisons may cost.
    uint64_t bytes_read() const { return bytes_read_; }

private:
    // A piece of up to count bytes of the file from offset into one half of the scratch.
    const uint8_t* read(size_t half, uint64_t offset, size_t count);
    struct Fetch;

    int fd_;
    uint8_t* scratch_;
    size_t half_;
    uint64_t bytes_read_ = 0;
};

}  // namespace sort_filter
