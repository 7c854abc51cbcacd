// SPDX-License-Identifier: BSD-2-Clause
// PARMEL copies a byte at a time: the copy of a build without the block copy, as on DOS.
#include "program_copy.h"

namespace parmel {

CopyResult program_copy(dos::Stream& input, dos::Stream& output, const JoinSettings& settings) {
    return copy_paragraphs(input, output, settings);
}

}  // namespace parmel
