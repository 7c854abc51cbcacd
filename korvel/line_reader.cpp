// SPDX-License-Identifier: BSD-2-Clause
// Lines read from a stream's blocks, copied only when one runs over a block's end.
#include "line_reader.h"

#include <cstring>

namespace korvel {

// A line within one block is returned without a copy. With the blocks "ab" and "c\nd\n" the first
// call joins "abc" in the buffer, and the second returns "d" as a view.
bool read_line(dos::Stream& in, LineReader& reader, std::string_view& line) {
    reader.buffer.clear();
    for (;;) {
        if (reader.block.empty()) {
            std::span<const uint8_t> block = in.read_block();
            // An empty block means the end or a failed read, which the caller tells apart with
            // read_failed().
            if (block.empty()) return false;
            reader.block = {reinterpret_cast<const char*>(block.data()), block.size()};
        }
        const void* end = std::memchr(reader.block.data(), '\n', reader.block.size());
        if (end == nullptr) {
            // Saved before the next read_block(), which may reuse the block's memory.
            reader.buffer.append(reader.block);
            reader.block = {};
            continue;
        }
        size_t length = static_cast<size_t>(static_cast<const char*>(end) - reader.block.data());
        if (reader.buffer.empty()) {
            line = reader.block.substr(0, length);
        } else {
            reader.buffer.append(reader.block.substr(0, length));
            line = reader.buffer;
        }
        // The line feed is skipped too; a block used up by this is replaced on the next call.
        reader.block.remove_prefix(length + 1);
        return true;
    }
}

}  // namespace korvel
