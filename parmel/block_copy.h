// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's copy a block at a time: the same output as the byte copy, found from bit masks of
// each chunk's blanks, CRs and LFs, with each chunk's kept bytes packed together at once.
#pragma once

#include "chunks.h"
#include "copy.h"

namespace parmel {

// Copies as copy_paragraphs does, byte for byte and with the same results, with the chunk
// kernel given.
inline CopyResult copy_paragraphs_by_block(dos::Stream& input, dos::Stream& output,
                                           const JoinSettings& settings,
                                           const ChunkKernel& kernel) {
    return kernel.copy(input, output, settings);
}

}  // namespace parmel
