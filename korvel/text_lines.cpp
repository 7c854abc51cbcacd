// SPDX-License-Identifier: BSD-2-Clause
// The lines of KORVEL's work files read in binary, each found with its CR in one look at the
// bytes (KORVEL_TEXT_LINES): a text-mode stream finds every CR and moves the line over it, and
// then the line's end is looked for again.
#include <cstdint>
#include <cstring>

#include "line_reader.h"
#if KORVEL_READ_AHEAD
#include "read_ahead.h"
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel {

namespace {

constexpr char dos_end_of_file = '\x1A';

// The position of the first CR or LF in the bytes, else size.
size_t line_end_or_return(const char* bytes, size_t size) {
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i carriage = _mm_set1_epi8('\r');
    auto found = [&](size_t at) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        return static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, feed), _mm_cmpeq_epi8(chunk, carriage))));
    };
    size_t at = 0;
    // Two chunks at a time: most lines end within a few.
    for (; at + 32 <= size; at += 32) {
        uint32_t mask = found(at) | found(at + 16) << 16;
        if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(mask));
    }
    for (; at + 16 <= size; at += 16) {
        if (unsigned mask = found(at)) return at + static_cast<size_t>(__builtin_ctz(mask));
    }
    if (at == size) return size;
    if (size >= 16) {
        // The last bytes in a chunk that ends with them; those before were looked at already.
        unsigned mask = found(size - 16) >> (at - (size - 16));
        return mask != 0 ? at + static_cast<size_t>(__builtin_ctz(mask)) : size;
    }
    for (; at < size; ++at) {
        if (bytes[at] == '\n' || bytes[at] == '\r') return at;
    }
    return size;
#else
    const void* feed = std::memchr(bytes, '\n', size);
    size_t end =
        feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - bytes) : size;
    const void* carriage = std::memchr(bytes, '\r', end);
    return carriage != nullptr ? static_cast<size_t>(static_cast<const char*>(carriage) - bytes)
                               : end;
#endif
}

}  // namespace

bool read_text_line(dos::Stream& in, LineReader& reader, std::string_view& line) {
    if (in.text()) return read_line(in, reader, line);
    reader.buffer.clear();
    bool pieces = false;  // the line so far is in the buffer
    for (;;) {
        if (reader.block.empty()) {
            if (reader.ended) return false;
            std::span<const uint8_t> block = in.read_block();
#if KORVEL_READ_AHEAD
            if (reader.ahead != nullptr) {
                if (block.empty()) reader.ahead->stop();
                reader.ahead->passed(block.size());
            }
#endif
            if (block.empty()) return false;
            std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
            size_t stop = bytes.find(dos_end_of_file);
            if (stop != std::string_view::npos) {
                bytes = bytes.substr(0, stop);
                reader.ended = true;
            }
            reader.block = bytes;
            continue;
        }
        std::string_view& block = reader.block;
        size_t end = line_end_or_return(block.data(), block.size());
        if (end == block.size()) {
            reader.buffer.append(block);
            pieces = true;
            block = {};
            continue;
        }
        bool at_feed = block[end] == '\n';
        bool before_feed = !at_feed && end + 1 < block.size() && block[end + 1] == '\n';
        if (!at_feed && !before_feed) {
            // A CR of its own, or the last byte of the block: dropped, the line goes on.
            reader.buffer.append(block.substr(0, end));
            pieces = true;
            block.remove_prefix(end + 1);
            continue;
        }
        if (pieces) {
            reader.buffer.append(block.substr(0, end));
            line = reader.buffer;
        } else {
            line = block.substr(0, end);
        }
        block.remove_prefix(end + (at_feed ? 1 : 2));
        return true;
    }
}

}  // namespace korvel
