// SPDX-License-Identifier: BSD-2-Clause
// Block reads and writes, temporary files without names, the buffered writer.
#include "block_io.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace sort_filter {

namespace {

// Writes all of the pieces at offset, retried after signals; pieces is used up.
bool pwritev_all(int fd, std::vector<iovec>& pieces, uint64_t offset) {
    size_t first = 0;
    while (first < pieces.size()) {
        size_t count = std::min(pieces.size() - first, size_t{IOV_MAX});
        ssize_t written = ::pwritev(fd, pieces.data() + first, static_cast<int>(count),
                                    static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        offset += static_cast<uint64_t>(written);
        for (size_t left = static_cast<size_t>(written); left > 0;) {
            iovec& piece = pieces[first];
            size_t taken = std::min(left, piece.iov_len);
            piece.iov_base = static_cast<uint8_t*>(piece.iov_base) + taken;
            piece.iov_len -= taken;
            left -= taken;
            if (piece.iov_len == 0) ++first;
        }
        while (first < pieces.size() && pieces[first].iov_len == 0) ++first;
    }
    return true;
}

}  // namespace

uint64_t give_back(int fd, uint64_t begin, uint64_t end) {
    constexpr uint64_t page = 4096;
    uint64_t first = (begin + page - 1) & ~(page - 1);
    uint64_t last = end & ~(page - 1);
    if (first >= last) return begin;
    // The bytes are never read again: a file system without holes only keeps them longer.
    (void)::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(first),
                      static_cast<off_t>(last - first));
    return last;
}

std::string failure_text(const std::string& what, int error_number) {
    return what + ": " + std::strerror(error_number);
}

TemporaryFile::~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool TemporaryFile::create(const std::string& directory, std::string& error) {
    fd_ = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) return true;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = failure_text("cannot create a temporary file in " + directory, errno);
        return false;
    }
    // A file system without unnamed files: the name lives only between mkstemp and unlink, with
    // the signals that would end the program held back meanwhile.
    std::string pattern = directory + "/SORTXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    sigset_t held, previous;
    sigemptyset(&held);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
        sigaddset(&held, signal_number);
    }
    sigprocmask(SIG_BLOCK, &held, &previous);
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    int saved = errno;
    if (fd_ >= 0) ::unlink(name.data());
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0) {
        error = failure_text("cannot create a temporary file in " + directory, saved);
        return false;
    }
    return true;
}

bool TemporaryFile::clear(std::string& error) {
    if (::ftruncate(fd_, 0) == 0) return true;
    error = failure_text("cannot truncate a temporary file", errno);
    return false;
}

BlockWriter::BlockWriter(int fd, uint8_t* buffer, size_t capacity, std::string what)
    : fd_(fd), buffer_(buffer), capacity_(capacity), what_(std::move(what)) {}

// A buffer handed over is written before the writer's memory is given up.
BlockWriter::~BlockWriter() {
    if (behind_ != nullptr) behind_->wait(account_);
}

bool BlockWriter::nothing_put() const {
    return used_ == 0 && pieces_.empty() && offset_ == 0 && !failed_;
}

void BlockWriter::start_at(uint64_t offset) {
    if (mode_ != Mode::sequential || !nothing_put()) return;
    mode_ = Mode::positioned;
    offset_ = offset;
}

void BlockWriter::write_behind(WriteBehind& behind) {
    if (!behind.running() || mode_ != Mode::positioned || used_ != 0 || !pieces_.empty()) return;
    mode_ = Mode::behind;
    behind_ = &behind;
    capacity_ /= 2;
    spare_ = buffer_ + capacity_;
}

// The full half goes to the writer once the other half is written, and becomes the spare.
bool BlockWriter::hand_off() {
    if (used_ == 0) return true;
    if (!settle()) return false;
    behind_->queue(account_, buffer_, used_, offset_);
    offset_ += used_;
    std::swap(buffer_, spare_);
    used_ = 0;
    return true;
}

// Waits for what was handed over; false once a write of it failed.
bool BlockWriter::settle() {
    int error_number = behind_->wait(account_);
    if (error_number != 0 && !failed_) {
        failed_ = true;
        error_number_ = error_number;
    }
    return !failed_;
}

bool BlockWriter::write_out(const uint8_t* data, size_t size) {
    if (failed_) return false;
    return advance(mode_ != Mode::sequential ? pwrite_all(fd_, data, size, offset_)
                                             : write_all(fd_, data, size),
                   size);
}

// After a write of size bytes: the offset moved on, or the failure and its reason kept.
bool BlockWriter::advance(bool written, uint64_t size) {
    if (!written) {
        failed_ = true;
        error_number_ = errno;
        return false;
    }
    offset_ += size;
    return true;
}

bool BlockWriter::flush() {
    if (failed_) return false;
    if (!pieces_.empty()) return write_pieces();
    if (behind_ != nullptr) return hand_off() && settle();
    size_t size = used_;
    used_ = 0;
    return size == 0 || write_out(buffer_, size);
}

bool BlockWriter::put_in_place(const uint8_t* data, size_t size) {
    if (failed_) return false;
    if (used_ > piece_start_) pieces_.push_back({buffer_ + piece_start_, used_ - piece_start_});
    piece_start_ = used_;
    pieces_.push_back({const_cast<uint8_t*>(data), size});
    in_place_ += size;
    return pieces_.size() + 1 < most_pieces || write_pieces();
}

// The gathered pieces and the buffer's bytes after them, at their offset.
bool BlockWriter::write_pieces() {
    if (used_ > piece_start_) pieces_.push_back({buffer_ + piece_start_, used_ - piece_start_});
    uint64_t size = in_place_ + used_;
    bool written = pwritev_all(fd_, pieces_, offset_);
    pieces_.clear();
    piece_start_ = used_ = 0;
    in_place_ = 0;
    return advance(written, size);
}

bool BlockWriter::put_slow(const uint8_t* data, size_t size) {
    if (failed_ || !(behind_ != nullptr ? hand_off() : flush())) return false;
    if (size >= capacity_) return write_out(data, size);
    std::memcpy(buffer_, data, size);
    used_ = size;
    return true;
}

bool copy_range(int fd, uint64_t offset, uint64_t size, std::span<uint8_t> buffer, BlockWriter& out,
                const std::string& what, std::string& error) {
    for (uint64_t done = 0; done < size;) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
        if (!pread_all(fd, buffer.data(), piece, offset + done)) {
            error = failure_text("cannot read " + what, errno);
            return false;
        }
        if (!out.put(buffer.data(), piece)) {
            error = out.error();
            return false;
        }
        done += piece;
    }
    return true;
}

}  // namespace sort_filter
