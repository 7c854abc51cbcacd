// SPDX-License-Identifier: BSD-2-Clause
// Finding and comparing lines in a temporary file with pread, a piece at a time.
#include "file_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "block_io.h"
#include "piece_compare.h"

namespace sort_filter {
namespace {

// The first piece read in search of a line's end, or of a long line's start.
constexpr size_t first_search = 4096;

}  // namespace

FileLines::FileLines(int fd, std::span<uint8_t> scratch)
    : fd_(fd), scratch_(scratch.data()), half_(scratch.size() / 2) {}

const uint8_t* FileLines::read(size_t half, uint64_t offset, size_t count) {
    uint8_t* target = scratch_ + half * half_;
    bytes_read_ += count;
    return pread_all(fd_, target, count, offset) ? target : nullptr;
}

bool FileLines::line_at(uint64_t offset, uint64_t end, FileLine& line) {
    uint8_t previous = 0;
    for (uint64_t position = offset; position < end;) {
        size_t count = static_cast<size_t>(std::min<uint64_t>(half_, end - position));
        const uint8_t* bytes = read(0, position, count);
        if (bytes == nullptr) return false;
        const auto* found = static_cast<const uint8_t*>(std::memchr(bytes, '\n', count));
        if (found != nullptr) {
            uint64_t line_feed = position + static_cast<uint64_t>(found - bytes);
            uint8_t before = found > bytes ? found[-1] : previous;
            line.offset = offset;
            line.crlf = ends_in_crlf(line_feed - offset, before);
            line.length = line_feed - offset - (line.crlf ? 1 : 0);
            return true;
        }
        previous = bytes[count - 1];
        position += count;
    }
    errno = EIO;  // every run ends with a line end: the file was changed under us
    return false;
}

bool FileLines::next_line_start(uint64_t begin, uint64_t position, uint64_t end, uint64_t& start) {
    if (position <= begin) {
        start = begin;
        return true;
    }
    size_t piece = std::min(first_search, half_);
    for (uint64_t from = position - 1; from < end; piece = std::min(2 * piece, half_)) {
        size_t count = static_cast<size_t>(std::min<uint64_t>(piece, end - from));
        const uint8_t* bytes = read(0, from, count);
        if (bytes == nullptr) return false;
        const auto* found = static_cast<const uint8_t*>(std::memchr(bytes, '\n', count));
        if (found != nullptr) {
            start = from + static_cast<uint64_t>(found - bytes) + 1;
            return true;
        }
        from += count;
    }
    start = end;
    return true;
}

// The two lines of a comparison, each read into its half of the scratch.
struct FileLines::Fetch {
    FileLines& lines;
    const FileLine& a_line;
    const FileLine& b_line;
    const uint8_t* a(uint64_t position, size_t count) {
        return lines.read(0, a_line.offset + position, count);
    }
    const uint8_t* b(uint64_t position, size_t count) {
        return lines.read(1, b_line.offset + position, count);
    }
    static uint64_t within(uint64_t /*a_position*/, uint64_t /*b_position*/, uint64_t piece) {
        return piece;
    }
};

bool FileLines::compare(const FileLine& a, const FileLine& b, const LineOrder& order, int& result) {
    Fetch fetch{*this, a, b};
    PieceSource<Fetch> source(fetch, half_);
    result = compare_through(source, a.length, a.crlf, b.length, b.crlf, order);
    if (order.descending) result = -result;
    return !source.failed();
}

bool FileLines::compare_at(uint64_t offset, uint64_t end, const FileLine& other,
                           const LineOrder& order, int& result) {
    size_t known =
        static_cast<size_t>(std::min<uint64_t>(std::min(first_search, half_), end - offset));
    const uint8_t* head = read(0, offset, known);
    if (head == nullptr) return false;
    // A long line: the bytes before the last one read are its text (that one may be the CR of
    // its end), and they often settle the order against other's without reading the rest.
    size_t text = known > 0 ? known - 1 : 0;
    if (std::memchr(head, '\n', known) == nullptr && order.key_column < text) {
        size_t other_size = static_cast<size_t>(std::min<uint64_t>(other.length, text));
        const uint8_t* other_head = read(1, other.offset, other_size);
        if (other_head == nullptr) return false;
        size_t from = order.key_column;
        size_t other_from = std::min(from, other_size);
        // Past a byte that differs, or where other's key ends first, the rest cannot matter.
        result = compare_folded(head + from, text - from, other_head + other_from,
                                other_size - other_from);
        if (result != 0) {
            if (order.descending) result = -result;
            return true;
        }
    }
    FileLine line;
    return line_at(offset, end, line) && compare(line, other, order, result);
}

}  // namespace sort_filter
