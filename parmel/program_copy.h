// SPDX-License-Identifier: BSD-2-Clause
// The copy that PARMEL makes: the build picks it, the block copy where the host has one.
#pragma once

#include "copy.h"

namespace parmel {

CopyResult program_copy(dos::Stream& input, dos::Stream& output, const JoinSettings& settings);

}  // namespace parmel
