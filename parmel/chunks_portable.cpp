// SPDX-License-Identifier: BSD-2-Clause
// The chunk kernels of a processor whose vector instructions the copy does not use: the
// byte-wise one alone.
#include "chunks.h"

namespace parmel {

std::span<const ChunkKernel> chunk_kernels() {
    static const ChunkKernel kernels[] = {
        {"bytewise", mark_chunk_bytewise, pack_chunk_bytewise, copy_by_block_bytewise}};
    return kernels;
}

}  // namespace parmel
