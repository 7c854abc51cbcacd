// SPDX-License-Identifier: BSD-2-Clause
// The DOS services on a POSIX host: setting up, standard output, opening, locking and removing
// files, the reasons of failures, and memory running out. Paths, commands, the console and the
// display have their own files.
#include "posix_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <system_error>
#include <thread>

#include "dosutils_version.h"
#include "host_services.h"
#include "posix_io.h"

namespace dos {

namespace {

// Enough for an exception object and the few lines that tell of it.
constexpr size_t memory_reserve_size = size_t{64} * 1024;
const char* guarded_program = "program";
void* memory_reserve = nullptr;

[[noreturn]] void end_out_of_memory() {
    static constexpr char tail[] = ": out of memory\n";
    posix::write_all(STDERR_FILENO, reinterpret_cast<const uint8_t*>(guarded_program),
                     std::strlen(guarded_program));
    posix::write_all(STDERR_FILENO, reinterpret_cast<const uint8_t*>(tail), sizeof tail - 1);
    std::_Exit(1);
}

// The new-handler: the first failing allocation gives back the reserve and throws, a later one
// ends the program.
void memory_exhausted() {
    if (memory_reserve == nullptr) end_out_of_memory();
    std::free(memory_reserve);
    memory_reserve = nullptr;
    throw std::bad_alloc();
}

// A lock whose file was removed by its last holder guards nothing: it is taken anew, a few
// times at most, since every holder removes the file only as it ends.
constexpr int lock_attempts = 8;

class DescriptorFile final : public RawFile {
public:
    DescriptorFile(int fd, std::shared_ptr<FailureNote> note, std::string_view subject)
        : fd_(fd), note_(std::move(note)), subject_(subject) {}
    ~DescriptorFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    long read(uint8_t* data, size_t size) override {
        long got = posix::read_some(fd_, data, size);
        if (got < 0) noted(errno);
        return got;
    }
    bool write(const uint8_t* data, size_t size) override {
        return posix::write_all(fd_, data, size) || noted(errno);
    }
    bool close() override {
        if (fd_ < 0) return true;
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 || noted(errno);
    }
    bool truncate(uint64_t size) override {
        off_t offset = static_cast<off_t>(size);
        return (::ftruncate(fd_, offset) == 0 && ::lseek(fd_, offset, SEEK_SET) == offset) ||
               noted(errno);
    }

private:
    // Always false, for the failing call to return.
    bool noted(int error) {
        note_->set(subject_, std::strerror(error));
        return false;
    }

    int fd_;
    std::shared_ptr<FailureNote> note_;
    std::string subject_;
};

// Standard output stays open for the rest of the process; closing a duplicate of it reports
// what closing it would, as the kernel flushes the file on every close of a descriptor. A
// failure is noted again at the close, so that the end of the run tells it whatever came
// between.
class StandardOutputFile final : public RawFile {
public:
    StandardOutputFile(std::shared_ptr<FailureNote> note, std::shared_ptr<OutputLineState> line)
        : note_(std::move(note)), line_(std::move(line)) {}
    long read(uint8_t*, size_t) override { return -1; }
    bool write(const uint8_t* data, size_t size) override {
        if (size > 0) line_->line_open = data[size - 1] != '\n';
        if (posix::write_all(STDOUT_FILENO, data, size)) return true;
        return noted(errno);
    }
    bool close() override {
        int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        // Without a descriptor to duplicate, every write has failed already and said so.
        if (copy >= 0 && ::close(copy) != 0) return noted(errno);
        return error_ == 0 || noted(error_);
    }

private:
    bool noted(int error) {
        error_ = error;
        note_->set("standard output", std::strerror(error));
        return false;
    }

    std::shared_ptr<FailureNote> note_;
    std::shared_ptr<OutputLineState> line_;
    int error_ = 0;
};

// Standard error for a program's messages: every write goes out at once, and it is never
// closed, as the reasons told after it go there too.
class StandardErrorFile final : public RawFile {
public:
    long read(uint8_t*, size_t) override { return -1; }
    bool write(const uint8_t* data, size_t size) override {
        return posix::write_all(STDERR_FILENO, data, size);
    }
    bool close() override { return true; }
};

// Whether standard output and standard error are one file or terminal.
bool output_shares_error_stream() {
    struct stat output, error;
    return ::fstat(STDOUT_FILENO, &output) == 0 && ::fstat(STDERR_FILENO, &error) == 0 &&
           output.st_dev == error.st_dev && output.st_ino == error.st_ino &&
           output.st_rdev == error.st_rdev;
}

class DescriptorLock final : public FileLock {
public:
    explicit DescriptorLock(int fd) : fd_(fd) {}
    ~DescriptorLock() override { ::close(fd_); }
    DescriptorLock(const DescriptorLock&) = delete;
    DescriptorLock& operator=(const DescriptorLock&) = delete;

private:
    int fd_;
};

// Makes room for a file the program creates new: a regular file of this user's in its place
// is an earlier run's and is removed; anything else there (a FIFO, a device, a directory, a
// link, another user's file) is not the program's to reuse or remove. The reason, or nullptr.
const char* clear_own_place(const char* path) {
    struct stat info;
    if (::lstat(path, &info) != 0) return nullptr;
    if (S_ISLNK(info.st_mode)) return "a symbolic link stands in its place";
    if (!S_ISREG(info.st_mode)) return "something other than a regular file stands in its place";
    if (info.st_uid != ::geteuid()) return "another user's file stands in its place";
    if (::unlink(path) != 0 && errno != ENOENT) return std::strerror(errno);
    return nullptr;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One line on standard error from its pieces, without taking memory: it also tells that memory
// ran out.
void write_error_pieces(std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) {
        posix::write_all(STDERR_FILENO, reinterpret_cast<const uint8_t*>(piece.data()),
                         piece.size());
    }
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

std::string program_directory(std::string_view program_path) {
    if (std::optional<std::string> directory = executable_directory()) return *directory;
    if (program_path.find('/') != std::string_view::npos) {
        return directory_of(std::string(program_path));
    }
    return std::string(installed_helpers);
}

PosixServices::PosixServices(std::string_view program_path)
    // The bundled command processor lives beside the running executable.
    : program_directory_(program_directory(program_path)),
      program_name_(base_name(program_path)),
      failure_(std::make_shared<FailureNote>()),
      output_line_(std::make_shared<OutputLineState>()) {
    // A closed pipe is then a failed write that the program reports, not a silent end.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    OpenMode binary_write;
    binary_write.writing = true;
    binary_write.text = false;
    standard_output_ =
        std::make_unique<Stream>(std::make_unique<StandardOutputFile>(failure_, output_line_),
                                 binary_write, stream_block_size);
    // Prompts and messages on a terminal must show before the program goes on.
    if (::isatty(STDOUT_FILENO)) standard_output_->set_autoflush(true);
    // Messages are a few lines: a small block, written at once.
    constexpr size_t message_block_size = 512;
    standard_error_ = std::make_unique<Stream>(std::make_unique<StandardErrorFile>(), binary_write,
                                               message_block_size);
    standard_error_->set_autoflush(true);
}

PosixServices::~PosixServices() = default;

Stream& PosixServices::standard_output() {
    return *standard_output_;
}

void PosixServices::note_failure(std::string_view subject, std::string_view reason) {
    failure_->set(subject, reason);
}

void PosixServices::note_error(std::string_view subject, int error) {
    note_failure(subject, std::strerror(error));
}

std::unique_ptr<Stream> PosixServices::open_file(std::string_view path, std::string_view mode,
                                                 bool own, bool owner_only) {
    OpenMode parsed;
    if (!parse_open_mode(mode, parsed)) return nullptr;
    std::optional<std::string> host = host_path(path);
    if (!host || host->empty()) {
        note_failure(path, host ? std::strerror(ENOENT) : "no such drive");
        return nullptr;
    }

    // Non-blocking only while opening, so that a FIFO without a partner cannot hang the open.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= parsed.reading && parsed.writing ? O_RDWR : parsed.writing ? O_WRONLY : O_RDONLY;
    if (parsed.create) flags |= own ? O_CREAT | O_EXCL : O_CREAT | O_TRUNC;
    if (own) flags |= O_NOFOLLOW;
    if (own && parsed.create) {
        if (const char* reason = clear_own_place(host->c_str())) {
            note_failure(path, reason);
            return nullptr;
        }
    }
    int fd = ::open(host->c_str(), flags, owner_only ? 0600 : 0666);
    if (fd < 0) {
        if (own && errno == ELOOP) {
            note_failure(path, "a symbolic link stands in its place");
        } else {
            note_error(path, errno);
        }
        return nullptr;
    }
    auto file = std::make_unique<DescriptorFile>(fd, failure_, path);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        note_error(path, errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        note_error(path, EISDIR);
        return nullptr;
    }
    // Reading takes regular files only: a device or FIFO could wait for ever.
    if (!parsed.create && !S_ISREG(info.st_mode)) {
        note_failure(path, "not a regular file");
        return nullptr;
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        (owner_only && ::fchmod(fd, 0600) != 0)) {
        note_error(path, errno);
        return nullptr;
    }
    return std::make_unique<Stream>(std::move(file), parsed, stream_block_size);
}

std::unique_ptr<Stream> reading_stream(int fd, const std::shared_ptr<FailureNote>& note,
                                       std::string_view subject, uint64_t& size) {
    const char* reason = nullptr;
    std::unique_ptr<Stream> stream = reading_stream(fd, note, subject, size, reason);
    if (reason != nullptr) note->set(subject, reason);
    return stream;
}

std::unique_ptr<Stream> reading_stream(int fd, const std::shared_ptr<FailureNote>& note,
                                       std::string_view subject, uint64_t& size,
                                       const char*& reason) {
    auto file = std::make_unique<DescriptorFile>(fd, note, subject);
    struct stat info;
    reason = nullptr;
    if (::fstat(fd, &info) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        reason = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        reason = std::strerror(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
        // A device or FIFO could wait for ever.
        reason = "not a regular file";
    }
    if (reason != nullptr) return nullptr;
    size = static_cast<uint64_t>(info.st_size);
    OpenMode binary_read;
    binary_read.reading = true;
    binary_read.text = false;
    return std::make_unique<Stream>(std::move(file), binary_read, stream_block_size);
}

std::unique_ptr<FileLock> directory_lock(int fd) {
    return std::make_unique<DescriptorLock>(fd);
}

std::unique_ptr<Stream> PosixServices::open(std::string_view path, std::string_view mode) {
    return open_file(path, mode, false);
}

std::unique_ptr<Stream> PosixServices::open_beside(std::string_view path) {
    std::optional<std::string> host = host_path(path);
    if (!host || host->empty()) return nullptr;
    int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    uint64_t size = 0;
    const char* reason = nullptr;
    // A note of its own, which nobody tells.
    return reading_stream(fd, std::make_shared<FailureNote>(), path, size, reason);
}

std::unique_ptr<Stream> PosixServices::create_own_file(std::string_view path,
                                                       std::string_view mode) {
    return open_file(path, mode, true);
}

std::unique_ptr<Stream> PosixServices::create_private_file(std::string_view path,
                                                           std::string_view mode) {
    return open_file(path, mode, true, true);
}

std::string PosixServices::own_file_place(std::string_view path) {
    bool on_drive_c = has_drive(path) && fold(path[0]) == 'C';
    const char* mapped = std::getenv("DOSDRIVE_C");
    if (!on_drive_c || (mapped != nullptr && *mapped != '\0')) return std::string(path);
    for (const char* variable : {"XDG_RUNTIME_DIR", "HOME"}) {
        const char* directory = std::getenv(variable);
        struct stat info;
        // Only an absolute directory that is there: a relative one would move with the
        // working directory.
        if (directory != nullptr && directory[0] == '/' && ::stat(directory, &info) == 0 &&
            S_ISDIR(info.st_mode)) {
            std::string_view name = path.substr(path.find_last_of("\\/:") + 1);
            return "C:" + std::string(directory) + "/" + std::string(name);
        }
    }
    return std::string(path);
}

LockAttempt PosixServices::lock_file(std::string_view path) {
    std::optional<std::string> host = host_path(path);
    if (!host || host->empty()) return {};
    for (int attempt = 0; attempt < lock_attempts; ++attempt) {
        int fd = ::open(host->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) return {};
        struct stat locked;
        if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
            ::close(fd);
            return {};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK) return {};
            note_failure(path, "locked by another process");
            return {nullptr, true};
        }
        struct stat named;
        if (::lstat(host->c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
            named.st_ino == locked.st_ino) {
            return {std::make_unique<DescriptorLock>(fd), false};
        }
        ::close(fd);
    }
    return {};
}

bool PosixServices::remove(std::string_view path) {
    std::optional<std::string> host = host_path(path);
    return host && !host->empty() && ::unlink(host->c_str()) == 0;
}

void PosixServices::remove_both(std::string_view first, std::string_view second) {
    std::optional<std::string> first_host = host_path(first);
    std::optional<std::string> second_host = host_path(second);
    auto unlink_host = [](const std::optional<std::string>& host) {
        if (host && !host->empty()) ::unlink(host->c_str());
    };
    // Deleting a file of gigabytes takes about a second, freeing its cached pages and its
    // blocks: two such work files are deleted at once.
    std::thread other;
    try {
        other = std::thread(unlink_host, std::cref(second_host));
    } catch (const std::system_error&) {
        unlink_host(second_host);
    }
    unlink_host(first_host);
    if (other.joinable()) other.join();
}

bool PosixServices::same_file(std::string_view first, std::string_view second) {
    std::optional<std::string> first_host = host_path(first);
    std::optional<std::string> second_host = host_path(second);
    struct stat first_info, second_info;
    return first_host && second_host && ::stat(first_host->c_str(), &first_info) == 0 &&
           ::stat(second_host->c_str(), &second_info) == 0 &&
           first_info.st_dev == second_info.st_dev && first_info.st_ino == second_info.st_ino;
}

void PosixServices::tell(std::string_view text) {
    write_error_pieces({line_start(), program_name_, ": ", text, "\n"});
}

void PosixServices::explain_failure() {
    std::string subject;
    std::string reason;
    if (!failure_->take(subject, reason)) return;
    // The reason follows the message also when both streams go to one terminal or file.
    standard_output_->flush();
    if (subject.empty()) {
        tell(reason);
    } else {
        write_error_pieces({line_start(), program_name_, ": ", subject, ": ", reason, "\n"});
    }
}

std::string_view PosixServices::line_start() {
    // A message that leaves its line open (TOLVERIN's) would otherwise run into the reason.
    if (!output_line_->line_open || !output_shares_error_stream()) return {};
    output_line_->line_open = false;
    return "\n";
}

bool PosixServices::names_standard_stream(std::string_view name) {
    return name == "-";
}

std::unique_ptr<Stream> PosixServices::open_standard_stream(std::string_view mode) {
    OpenMode parsed;
    if (!parse_open_mode(mode, parsed) || parsed.reading == parsed.writing) return nullptr;
    int standard = parsed.reading ? STDIN_FILENO : STDOUT_FILENO;
    std::string_view subject = parsed.reading ? "standard input" : "standard output";
    int fd = ::fcntl(standard, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        note_error(subject, errno);
        return nullptr;
    }
    // What was written to the host's standard output goes first.
    if (parsed.writing) standard_output_->flush();
    parsed.create = false;
    return std::make_unique<Stream>(std::make_unique<DescriptorFile>(fd, failure_, subject), parsed,
                                    stream_block_size);
}

Stream& PosixServices::standard_error() {
    standard_output_->flush();
    return *standard_error_;
}

bool PosixServices::names_host_file(std::string_view argument) {
    // A name directly in the root could be any option ("/B" finding a file "b"): only a path
    // through a directory below the root is taken, its file there or still to be made.
    if (argument.empty() || argument[0] != '/') return false;
    size_t slash = argument.rfind('/');
    if (slash < 2 || slash + 1 == argument.size()) return false;
    std::optional<std::string> directory = host_path(argument.substr(0, slash));
    struct stat info;
    return directory && ::stat(directory->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::unique_ptr<Services> host_services(std::string_view program_path) {
    // argv[0] lives as long as the program does.
    guard_memory(base_name(program_path).data());
    try {
        return std::make_unique<PosixServices>(program_path);
    } catch (const std::bad_alloc&) {
        // Even the reserve did not make room for the services: nothing is left to tell with.
        end_out_of_memory();
    }
}

void guard_memory(const char* name) {
    guarded_program = name;
    memory_reserve = std::malloc(memory_reserve_size);
    std::set_new_handler(memory_exhausted);
}

}  // namespace dos
