// SPDX-License-Identifier: BSD-2-Clause
// A buffered byte stream over an open file, with the DOS text and binary modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace dos {

// The host side of an open file: whole blocks in and out, nothing per byte.
class RawFile {
public:
    virtual ~RawFile() = default;
    // Bytes read into data, 0 at the end of the file, -1 on a read error.
    virtual long read(uint8_t* data, size_t size) = 0;
    // Writes all of data; false when any of it could not be written.
    virtual bool write(const uint8_t* data, size_t size) = 0;
    virtual bool close() = 0;
    // Cuts the file to its first size bytes and writes on from there; false where it cannot.
    virtual bool truncate(uint64_t) { return false; }
};

// What an fopen-style mode string asks for.
struct OpenMode {
    bool reading = false;
    bool writing = false;
    bool create = false;  // "w": create or truncate
    bool text = true;     // no "b"
};

// Parses "r", "w", "rb", "wb", "wb+", "rb+", "r+b"...; false for anything else.
bool parse_open_mode(std::string_view mode, OpenMode& parsed);

// Text mode as on DOS: reading drops every CR and ends at the first 1Ah; writing turns LF into
// CR LF. Binary mode passes every byte. Write failures are remembered and reported by close().
class Stream {
public:
    // block_size: the bytes read or written in one call, the host's to choose.
    Stream(std::unique_ptr<RawFile> file, const OpenMode& mode, size_t block_size);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // The next byte (0 to 255), or -1 at the end of the input or after a read error.
    int get() { return next_ < end_ ? block_[next_++] : refill(); }

    // Every byte buffered and not yet read, refilling first when none is left; empty at the
    // end of the input or after a read error. The bytes stay valid until the next read.
    std::span<const uint8_t> read_block();

    bool put(uint8_t byte) {
        bool ok = put_buffered(byte);
        return autoflush_ ? flush() && ok : ok;
    }
    bool write(std::string_view bytes);
    // Bytes already as the file holds them (in text mode, their line ends CR LF), written
    // without looking for line ends: for text made in bulk elsewhere.
    bool write_as_held(std::string_view bytes) {
        bool ok = append_raw(bytes);
        return autoflush_ ? flush() && ok : ok;
    }
    // Whether each line feed written goes to the file as CR LF.
    bool text() const { return text_; }
    bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool flush();
    // Flushes and closes; false when any write, the flush or the close failed.
    bool close();

    // Flush after every put, write and print: for a terminal, where output must show at once.
    void set_autoflush(bool on) { autoflush_ = on; }

    size_t block_size() const { return block_size_; }
    // Bytes written so far as they go to the file (text mode: after the CR LF translation).
    uint64_t written_size() const { return written_out_ + fill_; }
    // Drops everything written after the first size bytes; false when the file cannot be cut.
    bool cut_back(uint64_t size);

    bool read_failed() const { return read_failed_; }
    bool write_failed() const { return write_failed_; }

private:
    bool append_raw(std::string_view bytes);
    bool put_buffered(uint8_t byte) {
        if (text_ && byte == '\n') return put_raw('\r') && put_raw('\n');
        return put_raw(byte);
    }
    bool write_buffered(std::string_view bytes);
    bool put_raw(uint8_t byte) {
        if (fill_ == block_size_ && !flush()) return false;
        block_[fill_++] = byte;
        return true;
    }
    int refill();

    std::unique_ptr<RawFile> file_;
    bool text_;
    size_t block_size_;
    // The block starts on a cache-line boundary inside buffer_: a host copies between its
    // file cache and a buffer that starts mid-line slower (1.7 times the system time, measured
    // on Linux reading 16 bytes past a line).
#if __STDC_HOSTED__
    // Bytes as the allocator gives them, not zeroed: a stream is made for every file a program
    // reads, and zeroing its block took 2 % of a two-pass check's time, on the thread that
    // opens the files for the others. DOS keeps the vector its segment was measured with.
    struct UnzeroedBytes {
        explicit UnzeroedBytes(size_t size) : bytes(new uint8_t[size]) {}
        uint8_t* data() { return bytes.get(); }
        void clear() { bytes.reset(); }
        void shrink_to_fit() {}
        std::unique_ptr<uint8_t[]> bytes;
    };
    UnzeroedBytes buffer_;
#else
    std::vector<uint8_t> buffer_;
#endif
    uint8_t* block_;
    size_t next_ = 0;           // reading: next byte to hand out
    size_t end_ = 0;            // reading: end of the valid bytes
    size_t fill_ = 0;           // writing: bytes waiting to be written
    uint64_t written_out_ = 0;  // writing: bytes handed to the file
    bool at_end_ = false;
    bool read_failed_ = false;
    bool write_failed_ = false;
    bool closed_ = false;
    bool autoflush_ = false;
};

}  // namespace dos
