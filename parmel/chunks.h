// SPDX-License-Identifier: BSD-2-Clause
// What the block copy asks of the processor for each 64-byte chunk of input: where its blanks,
// CRs and LFs are, and its kept bytes packed together; and the whole block copy compiled with
// them. Each processor kind has its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "copy.h"

namespace parmel {

inline constexpr size_t chunk_size = 64;

// Bit i stands for byte i of the chunk.
struct ChunkMarks {
    uint64_t blanks = 0;
    uint64_t carriage_returns = 0;
    uint64_t line_feeds = 0;
};

// Marks the 64 bytes of one chunk. The copy marks a short last chunk from a copy padded with
// zero bytes, which carry no mark.
using MarkChunk = ChunkMarks (*)(const uint8_t* chunk);

// Writes the bytes of a whole chunk whose bit is set in keep to out, in their order, and
// returns how many they are; out must have room for 64 bytes, which may all be written. A
// kept CR or LF is written as a blank: the copy keeps one only where it joins two lines.
using PackChunk = size_t (*)(const uint8_t* chunk, uint64_t keep, uint8_t* out);

// Copies as copy_paragraphs does, byte for byte and with the same results, a block at a time.
using CopyByBlock = CopyResult (*)(dos::Stream& input, dos::Stream& output,
                                   const JoinSettings& settings);

struct ChunkKernel {
    const char* name;
    MarkChunk mark;
    PackChunk pack;
    CopyByBlock copy;  // with mark and pack
};

// A byte at a time, which every processor runs: the reference for the others.
ChunkMarks mark_chunk_bytewise(const uint8_t* chunk);
size_t pack_chunk_bytewise(const uint8_t* chunk, uint64_t keep, uint8_t* out);
CopyResult copy_by_block_bytewise(dos::Stream& input, dos::Stream& output,
                                  const JoinSettings& settings);

// Every kernel this processor runs, the byte-wise one first and the fastest last.
std::span<const ChunkKernel> chunk_kernels();

inline const ChunkKernel& fastest_chunk_kernel() {
    return chunk_kernels().back();
}

}  // namespace parmel
