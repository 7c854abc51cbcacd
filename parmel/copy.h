// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's copy: paragraphs broken into lines become one output line each.
#pragma once

#include "join_settings.h"
#include "stream.h"

namespace parmel {

enum class CopyResult {
    Completed,
    ReadFailed,   // the input ended early on a read error
    WriteFailed,  // a byte could not be written: the copy stopped there
};

// Copies input to output in one pass, a byte at a time, holding no line; both streams are
// binary and stay open. Output line ends are CR unless /L, then LF unless /C.
CopyResult copy_paragraphs(dos::Stream& input, dos::Stream& output, const JoinSettings& settings);

}  // namespace parmel
