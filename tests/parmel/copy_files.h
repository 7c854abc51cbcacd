// SPDX-License-Identifier: BSD-2-Clause
// In-memory files for the copy's unit tests: an input handed out in pieces of chosen sizes,
// and an output that collects what is written up to a capacity.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "copy.h"
#include "options.h"
#include "stream.h"

namespace joiner_tests {

// Hands out the text a piece at a time, each piece as long as next_piece says (3 bytes by
// default, so that line ends straddle block boundaries); fails with a read error once the
// text is used up when fail_at_end is set.
class TextFile : public dos::RawFile {
public:
    TextFile(std::string text, bool fail_at_end,
             std::function<size_t(size_t position)> next_piece = nullptr)
        : text_(std::move(text)), fail_(fail_at_end), next_piece_(std::move(next_piece)) {}
    long read(uint8_t* data, size_t size) override {
        if (position_ == text_.size()) return fail_ ? -1 : 0;
        size_t piece = next_piece_ ? std::max(next_piece_(position_), size_t{1}) : 3;
        size_t count = std::min({size, text_.size() - position_, piece});
        std::memcpy(data, text_.data() + position_, count);
        position_ += count;
        reads += 1;
        return static_cast<long>(count);
    }
    bool write(const uint8_t*, size_t) override { return false; }
    bool close() override { return true; }
    int reads = 0;

private:
    std::string text_;
    size_t position_ = 0;
    bool fail_;
    std::function<size_t(size_t)> next_piece_;
};

// Collects what is written, refusing everything once capacity bytes are taken.
class SinkFile : public dos::RawFile {
public:
    explicit SinkFile(std::string& sink, size_t capacity = SIZE_MAX)
        : sink_(sink), capacity_(capacity) {}
    long read(uint8_t*, size_t) override { return -1; }
    bool write(const uint8_t* data, size_t size) override {
        if (size > capacity_ - sink_.size()) return false;
        sink_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool close() override { return true; }

private:
    std::string& sink_;
    size_t capacity_;
};

inline dos::OpenMode binary(const char* mode) {
    dos::OpenMode parsed;
    dos::parse_open_mode(mode, parsed);
    return parsed;
}

// The copy's signature, so that one test can run the byte copy and every block copy.
using CopyFunction = std::function<parmel::CopyResult(dos::Stream& input, dos::Stream& output,
                                                      const parmel::JoinSettings& settings)>;

}  // namespace joiner_tests
