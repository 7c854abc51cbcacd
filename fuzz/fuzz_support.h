// SPDX-License-Identifier: BSD-2-Clause
// What the fuzz targets share: streams over strings, a finding reported with both sides shown,
// and the fuzz input cut into a few settings and a list of arguments.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stream.h"

namespace fuzzing {

// An open file over a string: reads hand out the bytes, writes append to it.
class StringFile : public dos::RawFile {
public:
    explicit StringFile(std::string& bytes) : bytes_(bytes) {}
    long read(uint8_t* data, size_t size) override {
        size_t count = std::min(size, bytes_.size() - position_);
        std::memcpy(data, bytes_.data() + position_, count);
        position_ += count;
        return static_cast<long>(count);
    }
    bool write(const uint8_t* data, size_t size) override {
        bytes_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool close() override { return true; }

private:
    std::string& bytes_;
    size_t position_ = 0;
};

// A stream over bytes, in the fopen-style mode given ("rb", "w"...). Blocks of a few bytes make
// a case cross many block boundaries.
inline std::unique_ptr<dos::Stream> string_stream(std::string& bytes, std::string_view mode,
                                                  size_t block_size) {
    dos::OpenMode parsed;
    if (!dos::parse_open_mode(mode, parsed)) std::abort();
    return std::make_unique<dos::Stream>(std::make_unique<StringFile>(bytes), parsed, block_size);
}

// The block size of a case's streams: mostly small, at times as large as a host's.
inline size_t block_size_from(FuzzedDataProvider& input) {
    constexpr size_t host_block_size = size_t{128} * 1024;
    size_t size = input.ConsumeIntegralInRange<size_t>(1, 512);
    return size == 512 ? host_block_size : size;
}

// Control bytes and bytes from 7Fh up written as \r, \n, \xNN.
inline std::string visible(std::string_view bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte == '\\') {
            text += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            text += code;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

// A finding: says what differed and stops, so that libFuzzer keeps the input.
[[noreturn]] inline void finding(std::string_view what) {
    std::fprintf(stderr, "\nFINDING: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void expect_bytes(std::string_view actual, std::string_view expected,
                         std::string_view what) {
    if (actual == expected) return;
    finding(std::string(what) + "\n  got: " + visible(actual) + "\n want: " + visible(expected));
}

// The rest of the input as arguments, one per NUL-separated piece (a host argument holds no NUL).
inline std::vector<std::string> arguments_from(FuzzedDataProvider& input, size_t most = 24) {
    std::string rest = input.ConsumeRemainingBytesAsString();
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start <= rest.size() && arguments.size() < most) {
        size_t end = rest.find('\0', start);
        if (end == std::string::npos) end = rest.size();
        arguments.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    if (rest.empty()) arguments.clear();
    return arguments;
}

}  // namespace fuzzing
