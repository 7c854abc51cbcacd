// SPDX-License-Identifier: BSD-2-Clause
// What the copy does at the first byte it keeps after line ends: the one rule that both the
// byte copy and the block copy follow, so that they cannot drift apart.
#pragma once

#include <algorithm>
#include <cstdint>

#include "join_settings.h"

namespace parmel {

inline bool column_listed(const JoinSettings& settings, int64_t start_column) {
    auto listed = settings.columns.begin();
    return std::find(listed, listed + settings.column_count, start_column) !=
           listed + settings.column_count;
}

// What takes the place of the line ends before a line's first kept byte.
struct LineStart {
    int line_ends = 0;           // output line ends to write
    bool joining_blank = false;  // a blank instead of them
    bool reduce_off = false;     // blank runs are kept in the rest of this line
};

// Two or more line ends close a paragraph and leave one empty line, without a look at the
// column list; after a single one, the start column decides between joining and a new line.
inline LineStart line_start(const JoinSettings& settings, int64_t pending_line_ends,
                            int64_t start_column) {
    LineStart start;
    if (pending_line_ends >= 2) {
        start.line_ends = 2;
        return start;
    }
    bool listed = column_listed(settings, start_column);
    switch (settings.column_rule) {
        case ColumnRule::JoinAll:
            start.joining_blank = true;
            break;
        case ColumnRule::JoinListed:
            start.joining_blank = listed;
            break;
        case ColumnRule::JoinUnlisted:
            start.joining_blank = !listed;
            break;
    }
    start.line_ends = start.joining_blank ? 0 : 1;
    start.reduce_off = settings.column_count > 0 && !listed;
    return start;
}

}  // namespace parmel
