// Block reads and writes, temporary files without names, the buffered writer.
#include "block_io.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sort_filter {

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

void BlockWriter::start_at(uint64_t offset) {
    positioned_ = true;
    offset_ = offset;
}

bool BlockWriter::write_out(const uint8_t* data, size_t size) {
    if (failed_) return false;
    bool written = positioned_ ? pwrite_all(fd_, data, size, offset_) : write_all(fd_, data, size);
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
    size_t size = used_;
    used_ = 0;
    return size == 0 || write_out(buffer_, size);
}

bool BlockWriter::put_slow(const uint8_t* data, size_t size) {
    if (!flush()) return false;
    if (size >= capacity_) return write_out(data, size);
    std::memcpy(buffer_, data, size);
    used_ = size;
    return true;
}

}  // namespace sort_filter
