// SPDX-License-Identifier: BSD-2-Clause
// The byte-wise chunk kernel, which every processor runs.
#include "chunks.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "block_copier.h"

namespace parmel {

namespace {
constexpr size_t group_size = 8;
constexpr unsigned whole_group = 0xFF;
constexpr uint64_t each_byte = 0x0101010101010101;
constexpr uint64_t low_bits = 0x7F7F7F7F7F7F7F7F;

// The bytes of group equal to value, as 01h in each such byte: found exactly, without a
// carry between bytes.
uint64_t bytes_equal(uint64_t group, uint8_t value) {
    uint64_t differs = group ^ (each_byte * value);
    uint64_t nonzero = ((differs & low_bits) + low_bits) | differs;
    return (~nonzero & ~low_bits) >> 7;
}

// The eight bytes of group with each CR and LF turned into a blank.
uint64_t blank_line_ends(uint64_t group) {
    return group ^ (bytes_equal(group, '\n') * ('\n' ^ ' ')) ^
           (bytes_equal(group, '\r') * ('\r' ^ ' '));
}
}  // namespace

ChunkMarks mark_chunk_bytewise(const uint8_t* chunk) {
    ChunkMarks marks;
    for (size_t i = 0; i < chunk_size; ++i) {
        uint64_t bit = uint64_t{1} << i;
        marks.blanks |= chunk[i] == ' ' ? bit : 0;
        marks.carriage_returns |= chunk[i] == '\r' ? bit : 0;
        marks.line_feeds |= chunk[i] == '\n' ? bit : 0;
    }
    return marks;
}

// Groups of eight bytes kept whole or dropped whole cost one step; the others are packed
// byte by byte, each byte stored and the count moved on only past a kept one.
size_t pack_chunk_bytewise(const uint8_t* chunk, uint64_t keep, uint8_t* out) {
    if (keep == 0) return 0;
    uint8_t* next = out;
    size_t end = chunk_size - std::countl_zero(keep);
    for (size_t group = std::countr_zero(keep) & ~(group_size - 1); group < end;
         group += group_size) {
        unsigned kept = (keep >> group) & whole_group;
        if (kept == whole_group) {
            uint64_t bytes;
            std::memcpy(&bytes, chunk + group, group_size);
            bytes = blank_line_ends(bytes);
            std::memcpy(next, &bytes, group_size);
            next += group_size;
        } else if (kept != 0) {
            for (size_t i = 0; i < group_size; ++i) {
                uint8_t byte = chunk[group + i];
                *next = byte == '\n' || byte == '\r' ? ' ' : byte;
                next += (kept >> i) & 1;
            }
        }
    }
    return static_cast<size_t>(next - out);
}

namespace {
struct BytewiseKernel {
    static ChunkMarks mark(const uint8_t* chunk) { return mark_chunk_bytewise(chunk); }
    static size_t pack(const uint8_t* chunk, uint64_t keep, uint8_t* out) {
        return pack_chunk_bytewise(chunk, keep, out);
    }
};
}  // namespace

CopyResult copy_by_block_bytewise(dos::Stream& input, dos::Stream& output,
                                  const JoinSettings& settings) {
    return block_copier::copy_by_block<BytewiseKernel>(input, output, settings);
}

}  // namespace parmel
