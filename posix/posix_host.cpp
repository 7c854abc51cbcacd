// The DOS services on a POSIX host: setting up, standard output, opening and removing files,
// and the end of a run. Paths, commands, the console and the display have their own files.
#include "posix_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "host_services.h"
#include "posix_io.h"

namespace dos {

namespace {

class DescriptorFile final : public RawFile {
public:
    explicit DescriptorFile(int fd) : fd_(fd) {}
    ~DescriptorFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    long read(uint8_t* data, size_t size) override { return posix::read_some(fd_, data, size); }
    bool write(const uint8_t* data, size_t size) override {
        return posix::write_all(fd_, data, size);
    }
    bool close() override {
        if (fd_ < 0) return true;
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Standard output stays open for the rest of the process; closing a duplicate of it reports
// what closing it would, as the kernel flushes the file on every close of a descriptor.
class StandardOutputFile final : public RawFile {
public:
    long read(uint8_t*, size_t) override { return -1; }
    bool write(const uint8_t* data, size_t size) override {
        return posix::write_all(STDOUT_FILENO, data, size);
    }
    bool close() override {
        int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        // Without a descriptor to duplicate, every write has failed already and said so.
        return copy < 0 || ::close(copy) == 0;
    }
};

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> executable_directory() {
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::nullopt;
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return directory_of(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

PosixServices::PosixServices(std::string_view program_path)
    // The bundled command processor lives beside the running executable.
    : program_directory_(executable_directory().value_or(directory_of(std::string(program_path)))) {
    // A closed pipe is then a failed write that the program reports, not a silent end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    OpenMode binary_write;
    binary_write.writing = true;
    binary_write.text = false;
    standard_output_ = std::make_unique<Stream>(std::make_unique<StandardOutputFile>(),
                                                binary_write, stream_block_size);
    // Prompts and messages on a terminal must show before the program goes on.
    if (::isatty(STDOUT_FILENO)) standard_output_->set_autoflush(true);
}

PosixServices::~PosixServices() = default;

Stream& PosixServices::standard_output() {
    return *standard_output_;
}

std::unique_ptr<Stream> PosixServices::open(std::string_view path, std::string_view mode) {
    OpenMode parsed;
    if (!parse_open_mode(mode, parsed)) return nullptr;
    std::optional<std::string> host = host_path(path);
    if (!host || host->empty()) return nullptr;

    // Non-blocking only while opening, so that a FIFO without a partner cannot hang the open.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= parsed.reading && parsed.writing ? O_RDWR : parsed.writing ? O_WRONLY : O_RDONLY;
    if (parsed.create) flags |= O_CREAT | O_TRUNC;
    int fd = ::open(host->c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    auto file = std::make_unique<DescriptorFile>(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) return nullptr;
    // Reading takes regular files only: a device or FIFO could wait for ever.
    if (!parsed.create && !S_ISREG(info.st_mode)) return nullptr;
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return nullptr;
    return std::make_unique<Stream>(std::move(file), parsed, stream_block_size);
}

bool PosixServices::remove(std::string_view path) {
    std::optional<std::string> host = host_path(path);
    return host && !host->empty() && ::unlink(host->c_str()) == 0;
}

bool PosixServices::same_file(std::string_view first, std::string_view second) {
    std::optional<std::string> first_host = host_path(first);
    std::optional<std::string> second_host = host_path(second);
    struct stat first_info, second_info;
    return first_host && second_host && ::stat(first_host->c_str(), &first_info) == 0 &&
           ::stat(second_host->c_str(), &second_info) == 0 &&
           first_info.st_dev == second_info.st_dev && first_info.st_ino == second_info.st_ino;
}

std::unique_ptr<Services> host_services(std::string_view program_path) {
    return std::make_unique<PosixServices>(program_path);
}

}  // namespace dos
