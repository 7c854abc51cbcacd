// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's copy. A line feed ends an input line, with or without a CR before it; every CR is
// dropped. After a line end, the next line's indentation is dropped and its start column
// decides between a joining blank and an output line end; blank lines give one empty line.
#include "copy.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "line_start.h"

namespace parmel {

namespace {

constexpr int carriage_return = '\r';
constexpr int line_feed = '\n';
constexpr int blank = ' ';

// The output gathers here and goes to the stream a whole block at a time. Every byte is
// stored and a dropped blank is simply not counted, so runs of blanks cost no branch; the
// block is as large as the stream's own, which then writes it without copying it again, and
// lives on the heap, since a host may give a program little stack.
class OutputBlock {
public:
    explicit OutputBlock(dos::Stream& stream) : stream_(stream), bytes_(stream.block_size()) {}

    bool put(uint8_t byte, bool kept = true) {
        bytes_[fill_] = byte;
        fill_ += kept;
        return fill_ < bytes_.size() || flush();
    }

    bool flush() {
        std::string_view full(reinterpret_cast<const char*>(bytes_.data()), fill_);
        fill_ = 0;
        return stream_.write(full);
    }

private:
    dos::Stream& stream_;
    size_t fill_ = 0;
    std::vector<uint8_t> bytes_;
};

bool write_line_end(OutputBlock& output, const JoinSettings& settings) {
    if (settings.write_cr && !output.put(carriage_return)) return false;
    return !settings.write_lf || output.put(line_feed);
}

}  // namespace

CopyResult copy_paragraphs(dos::Stream& input, dos::Stream& output, const JoinSettings& settings) {
    OutputBlock block(output);
    // Wider than 16 bits, so that deep indentation or long runs of blank lines never wrap.
    int64_t pending_line_ends = 0;
    int64_t start_column = 0;
    bool reduce_in_this_line = settings.reduce_blanks;
    int previous = 0;
    for (;;) {
        int byte = input.get();
        // Most bytes are text or blanks inside a line: they take this path without a branch
        // of their own. Control bytes up to CR, the end of the input and the first byte after
        // a line end take the long way below.
        if (byte > carriage_return && pending_line_ends == 0) [[likely]] {
            bool dropped = reduce_in_this_line & (byte == blank) & (previous == blank);
            if (!block.put(static_cast<uint8_t>(byte), !dropped)) return CopyResult::WriteFailed;
            previous = byte;
            continue;
        }
        if (byte < 0) break;
        if (byte == carriage_return || byte == line_feed) {
            // A CR LF pair is one line end through its LF; a CR alone is dropped without
            // effect, so that the bytes around it run together as they always have.
            if (byte == line_feed) {
                ++pending_line_ends;
                start_column = 0;
                reduce_in_this_line = settings.reduce_blanks;
            }
            previous = byte;
            continue;
        }
        if (pending_line_ends > 0) {
            ++start_column;
            previous = byte;
            if (byte == blank) continue;
            LineStart start = line_start(settings, pending_line_ends, start_column);
            if (start.joining_blank && !block.put(blank)) return CopyResult::WriteFailed;
            for (int line_end = 0; line_end < start.line_ends; ++line_end) {
                if (!write_line_end(block, settings)) return CopyResult::WriteFailed;
            }
            if (start.reduce_off) reduce_in_this_line = false;
            pending_line_ends = 0;
        }
        // A control byte below CR inside a line: never a blank, so always written.
        if (!block.put(static_cast<uint8_t>(byte))) return CopyResult::WriteFailed;
        previous = byte;
    }
    if (input.read_failed()) return CopyResult::ReadFailed;
    if (previous == line_feed && !write_line_end(block, settings)) return CopyResult::WriteFailed;
    return block.flush() ? CopyResult::Completed : CopyResult::WriteFailed;
}

}  // namespace parmel
