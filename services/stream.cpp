// SPDX-License-Identifier: BSD-2-Clause
// The buffered stream: mode strings, refilling with the text-mode translation, flushing.
#include "stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace dos {

namespace {
constexpr uint8_t dos_end_of_file = 0x1A;
constexpr size_t cache_line = 64;

// Drops every CR of a block, moving the stretches between them whole; the new end.
uint8_t* drop_carriage_returns(uint8_t* begin, uint8_t* end) {
    auto* out = static_cast<uint8_t*>(std::memchr(begin, '\r', static_cast<size_t>(end - begin)));
    if (out == nullptr) return end;
    for (uint8_t* in = out + 1; in < end;) {
        auto* next = static_cast<uint8_t*>(std::memchr(in, '\r', static_cast<size_t>(end - in)));
        uint8_t* stop = next != nullptr ? next : end;
        std::memmove(out, in, static_cast<size_t>(stop - in));
        out += stop - in;
        if (next == nullptr) break;
        in = next + 1;
    }
    return out;
}
}  // namespace

bool parse_open_mode(std::string_view mode, OpenMode& parsed) {
    if (mode.empty()) return false;
    OpenMode result;
    switch (mode[0]) {
        case 'r':
            result.reading = true;
            break;
        case 'w':
            result.writing = result.create = true;
            break;
        default:
            return false;
    }
    for (char flag : mode.substr(1)) {
        if (flag == 'b') {
            result.text = false;
        } else if (flag == '+') {
            result.reading = result.writing = true;
        } else if (flag != 't') {
            return false;
        }
    }
    parsed = result;
    return true;
}

Stream::Stream(std::unique_ptr<RawFile> file, const OpenMode& mode, size_t block_size)
    : file_(std::move(file)),
      text_(mode.text),
      block_size_(block_size),
      buffer_(block_size + cache_line - 1),
      block_(buffer_.data() +
             (cache_line - reinterpret_cast<uintptr_t>(buffer_.data()) % cache_line) % cache_line) {
}

Stream::~Stream() {
    close();
}

int Stream::refill() {
    if (at_end_ || closed_) return -1;
    for (;;) {
        long got = file_->read(block_, block_size_);
        if (got <= 0) {
            read_failed_ = got < 0;
            at_end_ = true;
            next_ = end_ = 0;
            return -1;
        }
        size_t size = static_cast<size_t>(got);
        if (text_) {
            // Translate the whole block at once so that get() stays a plain buffer read.
            uint8_t* begin = block_;
            uint8_t* stop = static_cast<uint8_t*>(std::memchr(begin, dos_end_of_file, size));
            if (stop != nullptr) {
                size = static_cast<size_t>(stop - begin);
                at_end_ = true;
            }
            size = static_cast<size_t>(drop_carriage_returns(begin, begin + size) - begin);
        }
        next_ = 0;
        end_ = size;
        if (size > 0) return block_[next_++];
        if (at_end_) return -1;
    }
}

std::span<const uint8_t> Stream::read_block() {
    if (next_ == end_) {
        if (refill() < 0) return {};
        --next_;  // refill() handed out the first byte: it belongs to the block
    }
    std::span<const uint8_t> block(block_ + next_, end_ - next_);
    next_ = end_;
    return block;
}

bool Stream::write(std::string_view bytes) {
    bool ok = write_buffered(bytes);
    return autoflush_ ? flush() && ok : ok;
}

bool Stream::write_buffered(std::string_view bytes) {
    if (!text_) return append_raw(bytes);
    // Text mode: the stretches between line feeds go in whole, each line feed as CR LF.
    bool ok = !write_failed_;
    while (!bytes.empty()) {
        size_t line_end = bytes.find('\n');
        ok = append_raw(bytes.substr(0, line_end)) && ok;
        if (line_end == std::string_view::npos) break;
        ok = append_raw("\r\n") && ok;
        bytes.remove_prefix(line_end + 1);
    }
    return ok;
}

bool Stream::append_raw(std::string_view bytes) {
    if (bytes.empty()) return !write_failed_;
    if (bytes.size() >= block_size_) {
        if (!flush()) return false;
        if (!file_->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
            write_failed_ = true;
            return false;
        }
        written_out_ += bytes.size();
        return true;
    }
    if (block_size_ - fill_ < bytes.size() && !flush()) return false;
    std::memcpy(block_ + fill_, bytes.data(), bytes.size());
    fill_ += bytes.size();
    return true;
}

bool Stream::print(const char* format, ...) {
    char small[512];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    if (length < 0) return false;
    if (static_cast<size_t>(length) < sizeof small) return write(std::string_view(small, length));
    std::string large(static_cast<size_t>(length) + 1, '\0');
    va_start(arguments, format);
    std::vsnprintf(large.data(), large.size(), format, arguments);
    va_end(arguments);
    large.pop_back();
    return write(large);
}

bool Stream::flush() {
    if (closed_) return false;
    if (fill_ == 0) return !write_failed_;
    bool ok = file_->write(block_, fill_);
    // A failed block is dropped: keeping it would retry the same failing write for every byte.
    if (ok) written_out_ += fill_;
    fill_ = 0;
    if (!ok) write_failed_ = true;
    return ok;
}

bool Stream::cut_back(uint64_t size) {
    if (closed_ || write_failed_ || size > written_size()) return false;
    if (size >= written_out_) {
        fill_ = static_cast<size_t>(size - written_out_);
        return true;
    }
    // Nothing is dropped when the file cannot be cut: what stays is then whole.
    if (!file_->truncate(size)) return false;
    fill_ = 0;
    written_out_ = size;
    return true;
}

bool Stream::close() {
    if (closed_) return !write_failed_;
    bool ok = flush();
    ok = file_->close() && ok;
    if (!ok) write_failed_ = true;
    closed_ = true;
    // An empty buffer makes every later put or write reach flush(), which refuses it.
    next_ = end_ = fill_ = block_size_ = 0;
    buffer_.clear();
    buffer_.shrink_to_fit();
    block_ = nullptr;
    return ok;
}

}  // namespace dos
