// PARMEL's copy. Only a CR directly followed by LF ends an input line; every other CR and LF
// is dropped. After a line end, the next line's indentation is dropped and its start column
// decides between a joining blank and an output line end; blank lines give one empty line.
#include "copy.h"

#include <algorithm>
#include <cstdint>

namespace parmel {

namespace {

constexpr int carriage_return = '\r';
constexpr int line_feed = '\n';
constexpr int blank = ' ';

bool column_listed(const JoinSettings& settings, int64_t start_column) {
    auto listed = settings.columns.begin();
    return std::find(listed, listed + settings.column_count, start_column) !=
           listed + settings.column_count;
}

bool joined(const JoinSettings& settings, bool listed) {
    switch (settings.column_rule) {
        case ColumnRule::JoinAll:
            return true;
        case ColumnRule::JoinListed:
            return listed;
        case ColumnRule::JoinUnlisted:
            return !listed;
    }
    return true;
}

}  // namespace

bool write_line_end(dos::Stream& output, const JoinSettings& settings) {
    if (settings.write_cr && !output.put(carriage_return)) return false;
    return !settings.write_lf || output.put(line_feed);
}

CopyResult copy_paragraphs(dos::Stream& input, dos::Stream& output, const JoinSettings& settings) {
    // Wider than 16 bits, so that deep indentation or long runs of blank lines never wrap.
    int64_t pending_line_ends = 0;
    int64_t start_column = 0;
    bool reduce_in_this_line = settings.reduce_blanks;
    int previous = 0;
    for (int byte = input.get(); byte >= 0; previous = byte, byte = input.get()) {
        if (byte == carriage_return) continue;
        if (byte == line_feed) {
            if (previous == carriage_return) {
                ++pending_line_ends;
                start_column = 0;
                reduce_in_this_line = settings.reduce_blanks;
            }
            continue;
        }
        if (pending_line_ends > 0) {
            ++start_column;
            if (byte == blank) continue;
            if (pending_line_ends >= 2) {
                if (!write_line_end(output, settings) || !write_line_end(output, settings)) {
                    return CopyResult::WriteFailed;
                }
            } else {
                bool listed = column_listed(settings, start_column);
                bool written =
                    joined(settings, listed) ? output.put(blank) : write_line_end(output, settings);
                if (!written) return CopyResult::WriteFailed;
                if (settings.column_count > 0 && !listed) reduce_in_this_line = false;
            }
            pending_line_ends = 0;
        }
        if (reduce_in_this_line && byte == blank && previous == blank) continue;
        if (!output.put(static_cast<uint8_t>(byte))) return CopyResult::WriteFailed;
    }
    if (input.read_failed()) return CopyResult::ReadFailed;
    if (previous == line_feed && !write_line_end(output, settings)) return CopyResult::WriteFailed;
    return CopyResult::Completed;
}

}  // namespace parmel
