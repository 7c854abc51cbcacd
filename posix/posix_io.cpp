// SPDX-License-Identifier: BSD-2-Clause
// Reads and writes on host descriptors: retried when a signal interrupts them, and waited for
// with poll() when the descriptor was left non-blocking by whoever started the program.
#include "posix_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace dos::posix {

namespace {

// True when the call may simply be made again.
bool retry_after(int fd, short events) {
    if (errno == EINTR) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd wanted{fd, events, 0};
    while (poll(&wanted, 1, -1) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Writes all of data, at *offset when there is one, where the file is otherwise.
bool write_whole(int fd, const uint8_t* data, size_t size, uint64_t* offset) {
    while (size > 0) {
        ssize_t done = offset ? ::pwrite(fd, data, size, static_cast<off_t>(*offset))
                              : ::write(fd, data, size);
        if (done < 0) {
            if (!retry_after(fd, POLLOUT)) return false;
            continue;
        }
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        data += done;
        size -= static_cast<size_t>(done);
        if (offset) *offset += static_cast<uint64_t>(done);
    }
    return true;
}

}  // namespace

long read_some(int fd, uint8_t* data, size_t size) {
    for (;;) {
        ssize_t got = ::read(fd, data, size);
        if (got >= 0) return static_cast<long>(got);
        if (!retry_after(fd, POLLIN)) return -1;
    }
}

bool pread_all(int fd, uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t got = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (got < 0) {
            if (!retry_after(fd, POLLIN)) return false;
            continue;
        }
        if (got == 0) {
            errno = EIO;  // the file ended early: it was changed under us
            return false;
        }
        data += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

bool write_all(int fd, const uint8_t* data, size_t size) {
    return write_whole(fd, data, size, nullptr);
}

bool pwrite_all(int fd, const uint8_t* data, size_t size, uint64_t offset) {
    return write_whole(fd, data, size, &offset);
}

}  // namespace dos::posix
