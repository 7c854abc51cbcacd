// SPDX-License-Identifier: BSD-2-Clause
// Finding and comparing lines in a temporary file with pread, a piece at a time.
#include "file_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "block_io.h"

namespace sort_filter {
namespace {

// The first piece of a comparison: most lines differ within it, and it is cheap to read.
constexpr size_t first_piece = 256;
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
            line.crlf = line_feed > offset && before == '\r';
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

bool FileLines::compare_pieces(const FileLine& a, uint64_t a_from, const FileLine& b,
                               uint64_t b_from, uint64_t count, bool folded, int& result) {
    result = 0;
    size_t piece = std::min(first_piece, half_);
    for (uint64_t done = 0; done < count; done += piece, piece = std::min(2 * piece, half_)) {
        size_t size = static_cast<size_t>(std::min<uint64_t>(piece, count - done));
        const uint8_t* a_bytes = read(0, a.offset + a_from + done, size);
        const uint8_t* b_bytes = read(1, b.offset + b_from + done, size);
        if (a_bytes == nullptr || b_bytes == nullptr) return false;
        result = folded ? compare_folded(a_bytes, size, b_bytes, size)
                        : compare_raw(a_bytes, size, b_bytes, size);
        if (result != 0) return true;
    }
    return true;
}

bool FileLines::compare(const FileLine& a, const FileLine& b, const LineOrder& order, int& result) {
    uint64_t a_key = a.length > order.key_column ? a.length - order.key_column : 0;
    uint64_t b_key = b.length > order.key_column ? b.length - order.key_column : 0;
    uint64_t a_start = std::min<uint64_t>(a.length, order.key_column);
    uint64_t b_start = std::min<uint64_t>(b.length, order.key_column);
    if (!compare_pieces(a, a_start, b, b_start, std::min(a_key, b_key), true, result)) {
        return false;
    }
    if (result == 0 && a_key != b_key) result = a_key < b_key ? -1 : 1;
    if (result == 0) {
        if (!compare_pieces(a, 0, b, 0, std::min(a.length, b.length), false, result)) {
            return false;
        }
    }
    if (result == 0 && a.length != b.length) result = a.length < b.length ? -1 : 1;
    if (result == 0) result = static_cast<int>(a.crlf) - static_cast<int>(b.crlf);
    if (order.descending) result = -result;
    return true;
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
