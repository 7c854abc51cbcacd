// SPDX-License-Identifier: BSD-2-Clause
// Whole-block reads and writes on file descriptors for SORT, its buffered writer, and its
// temporary files, which have no name from the moment they exist.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "posix_io.h"
#include "write_behind.h"

namespace sort_filter {

// Whole reads and writes, retried after signals, with errno telling why one failed.
using dos::posix::pread_all;
using dos::posix::pwrite_all;
using dos::posix::read_some;
using dos::posix::write_all;

// Gives the space of the whole pages within [begin, end) of a temporary file back to the
// system, for bytes that are read no more; where the file system cannot, nothing happens.
// Gives the end of the last page within, or begin when there is none.
uint64_t give_back(int fd, uint64_t begin, uint64_t end);

// "what: reason" for the errno of a failed call.
std::string failure_text(const std::string& what, int error_number);

// A file in directory that no other process can see and that the system removes when it is
// closed, however the program ends. False with error set when it cannot be made.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool create(const std::string& directory, std::string& error);
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Gives back the file's space, keeping it open.
    bool clear(std::string& error);

private:
    int fd_ = -1;
};

// A buffered writer over a caller's buffer, in one of three modes, each its callers':
//   sequential (as made): to the file's current position; SORT's output, in every case.
//   positioned (start_at): from a given offset onwards, and put_lasting() writes long pieces
//     from where they lie, gathered into one call; the runs spilled to a temporary file.
//   behind (start_at, then write_behind): positioned, with each full half of the buffer handed
//     to a WriteBehind; put_lasting() copies as put() does. The workers of a range merge.
// A mode is chosen before the first byte is put; a call that would mix them changes nothing.
// The first failure is kept; later writes do nothing.
class BlockWriter {
public:
    enum class Mode { sequential, positioned, behind };

    // what names the file in messages ("output", "temporary file").
    BlockWriter(int fd, uint8_t* buffer, size_t capacity, std::string what);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;
    // Positioned writes from offset; only while sequential and nothing is put.
    void start_at(uint64_t offset);
    // From now on each full half of the buffer goes to behind, which writes it while this writer
    // fills the other half; only while positioned and nothing is put, and while behind runs.
    void write_behind(WriteBehind& behind);
    Mode mode() const { return mode_; }

    bool put(const uint8_t* data, size_t size) {
        if (size <= capacity_ - used_) {
            std::memcpy(buffer_ + used_, data, size);
            used_ += size;
            return true;
        }
        return put_slow(data, size);
    }
    // The same for bytes that stay where they are until the next flush: with positioned writes
    // a long piece is written from its place, not copied through the buffer first.
    bool put_lasting(const uint8_t* data, size_t size) {
        if (mode_ != Mode::positioned || size < lasting_size) return put(data, size);
        return put_in_place(data, size);
    }
    bool flush();
    bool failed() const { return failed_; }
    // The message for the first failure.
    std::string error() const { return failure_text("cannot write " + what_, error_number_); }
    uint64_t position() const { return offset_ + in_place_ + used_; }  // bytes put since start_at()

private:
    // From this size a lasting piece is written from its place rather than copied: a copy of
    // a page costs about what a piece more in the call does.
    static constexpr size_t lasting_size = 4096;
    // Pieces a positioned write gathers, within what every system takes in one call.
    static constexpr size_t most_pieces = 1024;

    bool nothing_put() const;
    bool put_slow(const uint8_t* data, size_t size);
    bool hand_off();
    bool settle();
    bool put_in_place(const uint8_t* data, size_t size);
    bool write_out(const uint8_t* data, size_t size);
    bool write_pieces();
    bool advance(bool written, uint64_t size);

    int fd_;
    uint8_t* buffer_;
    size_t capacity_;
    size_t used_ = 0;
    Mode mode_ = Mode::sequential;
    uint64_t offset_ = 0;
    bool failed_ = false;
    int error_number_ = 0;
    std::string what_;
    // Waiting to be written, in order: buffered bytes before used_ from piece_start_ on, and
    // lasting pieces in place (in_place_ bytes of them).
    std::vector<iovec> pieces_;
    size_t piece_start_ = 0;
    uint64_t in_place_ = 0;
    // Writing behind: the writer, the half of the buffer it may still be writing, and what this
    // writer has handed it.
    WriteBehind* behind_ = nullptr;
    uint8_t* spare_ = nullptr;
    WriteBehind::Account account_;
};

// Copies size bytes of fd from offset on to out, through buffer. False with error set: "cannot
// read " what, or out's error.
bool copy_range(int fd, uint64_t offset, uint64_t size, std::span<uint8_t> buffer, BlockWriter& out,
                const std::string& what, std::string& error);

}  // namespace sort_filter
