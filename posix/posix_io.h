// SPDX-License-Identifier: BSD-2-Clause
// Whole reads and writes on host file descriptors that survive signals and non-blocking
// descriptors, for the POSIX side of the DOS services.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos::posix {

// Bytes read (0 at the end of the file), -1 on an error; interrupted or not-yet-ready reads
// are retried.
long read_some(int fd, uint8_t* data, size_t size);

// Writes all of data; false on the first real error, with errno saying why (ENOSPC when the
// file takes no more).
bool write_all(int fd, const uint8_t* data, size_t size);

// The same at a file offset; a read that meets the end of the file early fails with EIO.
bool pread_all(int fd, uint8_t* data, size_t size, uint64_t offset);
bool pwrite_all(int fd, const uint8_t* data, size_t size, uint64_t offset);

}  // namespace dos::posix
