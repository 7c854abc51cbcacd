// SPDX-License-Identifier: BSD-2-Clause
// PARMEL copies a block at a time, with the fastest chunk marker of the processor it runs on.
#include "chunks.h"
#include "program_copy.h"

namespace parmel {

CopyResult program_copy(dos::Stream& input, dos::Stream& output, const JoinSettings& settings) {
    return fastest_chunk_kernel().copy(input, output, settings);
}

}  // namespace parmel
