// SPDX-License-Identifier: BSD-2-Clause
// Directories held open by descriptor for a search: entries listed, opened and entered by their
// host names relative to their directory's descriptor, so that no found name is ever read as a
// path again, a walk has no limit of path length or depth, and a directory swapped for a link
// or reached a second time from inside itself is never entered.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "posix_host.h"

namespace dos {

namespace {

// The names a directory's listing keeps at once, counted in bytes with a string's own size for
// each: 1 MiB at the top of a walk, half as much a level deeper, never less than 64 KiB. A
// larger directory is listed again for each next share of its names, so that memory stays
// bounded on any tree: 400 000 names of one directory are read in 16 passes, which take a
// tenth of the time their files take to scan.
constexpr size_t top_listing_cost = size_t{1024} * 1024;
constexpr size_t least_listing_cost = size_t{64} * 1024;
constexpr size_t name_cost = sizeof(std::string);
// Directories further above the one being read than this give their descriptors back, and
// take them again through ".." on the way back up: a tree of any depth needs no more open
// descriptors than this.
constexpr int open_ancestors = 64;

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// Non-blocking only while opening, so that a FIFO put in the file's place cannot hang.
constexpr int file_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Opens the file called name in the directory of descriptor directory (-1: a directory gone),
// for reading as found; nullptr with the reason of the failure.
std::unique_ptr<Stream> open_in_directory(int directory, const std::string& name,
                                          const std::shared_ptr<FailureNote>& note,
                                          std::string_view subject, uint64_t& size,
                                          const char*& reason) {
    int fd = directory < 0 ? -1 : ::openat(directory, name.c_str(), file_flags);
    if (fd < 0) {
        reason = std::strerror(directory < 0 ? ENOENT : errno);
        return nullptr;
    }
    // The one stat of a file is the one of what was opened: its size is the one read.
    return reading_stream(fd, note, subject, size, reason);
}

// A directory's descriptor, closed when the last one holding it lets it go: the search, or the
// openers of its files that have not opened them yet.
struct HeldDescriptor {
    explicit HeldDescriptor(int fd_) : fd(fd_) {}
    HeldDescriptor(const HeldDescriptor&) = delete;
    HeldDescriptor& operator=(const HeldDescriptor&) = delete;
    ~HeldDescriptor() { ::close(fd); }
    int fd;
};

// Opens a found file by its name in its directory's descriptor, on whichever thread asks, and
// keeps the reason of a failure for the thread that tells it.
class DescriptorOpener final : public FoundFileOpener {
public:
    DescriptorOpener(std::shared_ptr<HeldDescriptor> directory, std::string name,
                     std::string subject, std::shared_ptr<FailureNote> note)
        : directory_(std::move(directory)),
          name_(std::move(name)),
          subject_(std::move(subject)),
          note_(std::move(note)) {}

    std::unique_ptr<Stream> open(uint64_t& size) override {
        const char* reason = nullptr;
        std::unique_ptr<Stream> stream = open_in_directory(directory_ ? directory_->fd : -1, name_,
                                                           note_, subject_, size, reason);
        directory_.reset();
        if (reason != nullptr) reason_ = reason;
        return stream;
    }
    void note_failure() override { note_->set(subject_, reason_); }

private:
    std::shared_ptr<HeldDescriptor> directory_;
    std::string name_;
    std::string subject_;
    std::shared_ptr<FailureNote> note_;
    std::string reason_;
};

// A name as its directory listed it, with the type the listing gave (DT_UNKNOWN where the file
// system tells none), so that a regular file or a directory needs no stat of its own before it
// is opened or entered.
struct ListedName {
    std::string name;
    unsigned char type = DT_UNKNOWN;
    bool operator<(const ListedName& other) const { return name < other.name; }
};

// One kind of entry (matching files, or subdirectories) as the listing hands it out: a share of
// the names after the last one handed out, in byte order.
struct ListingShare {
    std::vector<ListedName> names;
    size_t next = 0;
    std::string after;  // the last name handed out
    bool started = false;
    bool last_share = false;  // no names beyond these
};

// Keeps the smallest names whose cost fits, and tells the first one left out.
void keep_within(std::vector<ListedName>& names, size_t cost_limit, std::string& cut_at) {
    std::sort(names.begin(), names.end());
    size_t cost = 0;
    size_t kept = 0;
    while (kept < names.size() &&
           (kept == 0 || cost + names[kept].name.size() + name_cost <= cost_limit)) {
        cost += names[kept].name.size() + name_cost;
        ++kept;
    }
    if (kept < names.size()) cut_at = names[kept].name;
    names.resize(kept);
}

class PosixSearchDirectory final : public SearchDirectory {
public:
    // named: how a failure's reason names the directory, the DOS path of the top one as the
    // program gave it, else the host name of a subdirectory and a "\".
    // host_prefix: the host path of the directory as a user opens it, with its closing "/";
    // empty for the current directory.
    PosixSearchDirectory(int fd, const struct stat& info, PosixSearchDirectory* parent,
                         std::shared_ptr<FailureNote> note, std::string named,
                         std::string host_prefix)
        : fd_(fd),
          held_(std::make_shared<HeldDescriptor>(fd)),
          named_(std::move(named)),
          host_prefix_(std::move(host_prefix)),
          device_(info.st_dev),
          inode_(info.st_ino),
          parent_(parent),
          depth_(parent ? parent->depth_ + 1 : 0),
          note_(std::move(note)) {}
    ~PosixSearchDirectory() override {
        // Children may outlive their parent (a walk given up anywhere): they forget it.
        for (PosixSearchDirectory* below : children_) below->parent_ = nullptr;
        if (parent_ != nullptr) {
            std::erase(parent_->children_, this);
            if (parent_->fd_ < 0 && fd_ >= 0) parent_->take_back(fd_);
        }
    }
    PosixSearchDirectory(const PosixSearchDirectory&) = delete;
    PosixSearchDirectory& operator=(const PosixSearchDirectory&) = delete;

    bool next(std::string_view pattern, bool subdirectories, FoundFile& entry) override {
        ListingShare& share = shares_[subdirectories ? 1 : 0];
        while (!failed_) {
            if (share.next < share.names.size()) {
                ListedName listed = std::move(share.names[share.next++]);
                share.after = listed.name;
                share.started = true;
                if (describe(std::move(listed), subdirectories, entry)) return true;
                continue;
            }
            if (share.last_share) {
                share = ListingShare();
                return false;
            }
            if (!list(pattern, subdirectories, share)) failed_ = true;
        }
        return false;
    }

    bool read_failed() const override { return failed_; }

    std::unique_ptr<Stream> open_found(FoundFile& entry) override {
        std::string subject = subject_of(entry.open_path);
        const char* reason = nullptr;
        std::unique_ptr<Stream> stream =
            open_in_directory(fd_, entry.open_path, note_, subject, entry.size, reason);
        if (reason != nullptr) note_->set(subject, reason);
        return stream;
    }

    std::unique_ptr<FoundFileOpener> opener(const FoundFile& entry) override {
        return std::make_unique<DescriptorOpener>(held_, entry.open_path,
                                                  subject_of(entry.open_path), note_);
    }

    std::string host_path(const FoundFile& entry) const override {
        return host_prefix_ + entry.open_path;
    }

    std::unique_ptr<SearchDirectory> enter(const FoundFile& entry) override {
        int fd =
            fd_ < 0 ? -1 : ::openat(fd_, entry.open_path.c_str(), directory_flags | O_NOFOLLOW);
        if (fd < 0) {
            int error = fd_ < 0 ? ENOENT : errno;
            noted(entry.open_path,
                  error == ELOOP || error == ENOTDIR
                      ? "no longer a directory: a link or a file stands in its place"
                      : std::strerror(error));
            return nullptr;
        }
        struct stat info;
        if (!searchable(fd, info)) {
            noted(entry.open_path, std::strerror(errno));
            ::close(fd);
            return nullptr;
        }
        for (const PosixSearchDirectory* above = this; above != nullptr; above = above->parent_) {
            if (above->device_ == info.st_dev && above->inode_ == info.st_ino) {
                noted(entry.open_path, "the same directory as one above it");
                ::close(fd);
                return nullptr;
            }
        }
        auto below = std::make_unique<PosixSearchDirectory>(
            fd, info, this, note_, entry.open_path + "\\", host_prefix_ + entry.open_path + "/");
        children_.push_back(below.get());
        PosixSearchDirectory* far_above = this;
        for (int step = 1; step < open_ancestors && far_above != nullptr; ++step) {
            far_above = far_above->parent_;
        }
        if (far_above != nullptr && far_above->fd_ >= 0) {
            far_above->held_.reset();
            far_above->fd_ = -1;
        }
        return below;
    }

    // Whether the descriptor's directory can be searched too, not only listed: a directory
    // with read but no search permission lists its names and opens none of them.
    static bool searchable(int fd, struct stat& info) {
        struct stat self;
        return ::fstat(fd, &info) == 0 && ::fstatat(fd, ".", &self, 0) == 0;
    }

private:
    // A failure's reason, for the entry called name here ("" for the directory itself).
    void noted(std::string_view name, std::string_view reason) {
        note_->set(subject_of(name), reason);
    }

    // How a failure names the entry called name here: the path from the top of the walk.
    std::string subject_of(std::string_view name) const {
        std::vector<const std::string*> path;
        for (const PosixSearchDirectory* above = this; above != nullptr; above = above->parent_) {
            path.push_back(&above->named_);
        }
        std::string subject;
        for (auto at = path.rbegin(); at != path.rend(); ++at) subject += **at;
        subject += name;
        if (subject.empty()) subject = ".";
        return subject;
    }

    // Back from a subdirectory: this directory's descriptor again, through the subdirectory's
    // "..", as long as that is still this directory.
    void take_back(int below) {
        int fd = ::openat(below, "..", directory_flags | O_NOFOLLOW);
        struct stat info;
        if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
            fd_ = fd;
            held_ = std::make_shared<HeldDescriptor>(fd);
            return;
        }
        if (fd >= 0) ::close(fd);
        noted("", "moved away during the search");
        failed_ = true;
    }

    // The next share of names after the share's last one; false when the directory could not
    // be read to its end or was removed meanwhile.
    bool list(std::string_view pattern, bool subdirectories, ListingShare& share) {
        int copy = fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
        if (listing == nullptr) {
            if (copy >= 0) ::close(copy);
            noted("", std::strerror(fd_ < 0 ? ENOENT : errno));
            return false;
        }
        ::rewinddir(listing);
        size_t cost_limit = std::max(least_listing_cost,
                                     depth_ < 4 ? top_listing_cost >> depth_ : least_listing_cost);
        std::vector<ListedName> names;
        size_t cost = 0;
        std::string cut_at;
        bool cut = false;
        int error = 0;
        for (;;) {
            errno = 0;
            const dirent* found = ::readdir(listing);
            if (found == nullptr) {
                error = errno;
                break;
            }
            std::string_view name(found->d_name);
            if (name == "." || name == "..") continue;
            if (share.started && name <= share.after) continue;
            if (cut && name >= cut_at) continue;
            if (subdirectories ? !is_subdirectory(*found) : !wildcard_match(pattern, name)) {
                continue;
            }
            names.push_back({std::string(name), found->d_type});
            cost += name.size() + name_cost;
            if (cost > 2 * cost_limit) {
                keep_within(names, cost_limit, cut_at);
                cut = true;
                cost = 0;
                for (const ListedName& kept : names) cost += kept.name.size() + name_cost;
            }
        }
        ::closedir(listing);
        struct stat info;
        if (error == 0 && ::fstat(fd_, &info) == 0 && info.st_nlink == 0) {
            noted("", "removed during the search");
            return false;
        }
        if (error != 0) {
            noted("", std::strerror(error));
            return false;
        }
        if (cost > cost_limit) {
            keep_within(names, cost_limit, cut_at);
            cut = true;
        } else {
            std::sort(names.begin(), names.end());
        }
        share.last_share = !cut;
        share.names = std::move(names);
        share.next = 0;
        return true;
    }

    bool is_subdirectory(const dirent& found) const {
        if (found.d_type == DT_DIR) return true;
        if (found.d_type != DT_UNKNOWN) return false;
        struct stat info;
        return ::fstatat(fd_, found.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(info.st_mode);
    }

    // The entry as the search reports it; false when it is to be passed over as gone. The
    // listing's type tells a regular file, a directory and anything that is neither from a link
    // or an unknown type, which alone are looked up, following the link. A regular file's size
    // is taken when it is opened.
    bool describe(ListedName listed, bool subdirectories, FoundFile& entry) {
        entry = FoundFile();
        std::string name = std::move(listed.name);
        entry.name = upper(name);
        if (subdirectories || listed.type == DT_DIR) {
            entry.attribute = attribute_directory;
        } else if (listed.type == DT_REG) {
            entry.attribute = attribute_archive;
        } else if (listed.type != DT_LNK && listed.type != DT_UNKNOWN) {
            entry.attribute = attribute_system;
        } else {
            struct stat info;
            if (::fstatat(fd_, name.c_str(), &info, 0) == 0) {
                entry.attribute = S_ISDIR(info.st_mode)   ? attribute_directory
                                  : S_ISREG(info.st_mode) ? attribute_archive
                                                          : attribute_system;
                entry.size = static_cast<uint64_t>(info.st_size);
                struct stat own;
                entry.link = S_ISDIR(info.st_mode) &&
                             ::fstatat(fd_, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISLNK(own.st_mode);
            } else if (errno == EACCES) {
                noted(name, std::strerror(errno));
                failed_ = true;
                return false;
            } else {
                struct stat own;
                // A link to nothing is never to be opened; a file gone since the listing is
                // handed out, so that its open fails and says so.
                entry.attribute = ::fstatat(fd_, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0
                                      ? attribute_system
                                      : attribute_archive;
            }
        }
        if (name[0] == '.') entry.attribute |= attribute_hidden;
        entry.open_path = std::move(name);
        return true;
    }

    int fd_;  // held_'s, or -1 while it is given back
    std::shared_ptr<HeldDescriptor> held_;
    std::string named_;
    std::string host_prefix_;
    unsigned long long device_;
    unsigned long long inode_;
    PosixSearchDirectory* parent_;
    std::vector<PosixSearchDirectory*> children_;  // those held open now
    int depth_;
    std::shared_ptr<FailureNote> note_;
    std::array<ListingShare, 2> shares_;
    bool failed_ = false;
};

}  // namespace

SearchDirectoryAttempt PosixServices::open_search_directory(std::string_view directory) {
    std::optional<std::string> host = directory.empty() ? std::string(".") : host_path(directory);
    if (!host) return {};
    int fd = ::open(host->empty() ? "." : host->c_str(), directory_flags);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        note_error(directory.empty() ? "." : directory, errno);
        return {nullptr, true};
    }
    struct stat info;
    if (!PosixSearchDirectory::searchable(fd, info)) {
        note_error(directory.empty() ? "." : directory, errno);
        ::close(fd);
        return {nullptr, true};
    }
    std::string host_prefix = directory.empty() ? std::string() : *host;
    if (!host_prefix.empty() && host_prefix.back() != '/') host_prefix += '/';
    return {std::make_unique<PosixSearchDirectory>(fd, info, nullptr, failure_,
                                                   std::string(directory), std::move(host_prefix)),
            false};
}

LockAttempt PosixServices::lock_directory(std::string_view directory) {
    std::optional<std::string> host = directory.empty() ? std::string(".") : host_path(directory);
    if (!host) return {};
    int fd = ::open(host->empty() ? "." : host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) return {};
        note_failure(directory, "locked by another process");
        return {nullptr, true};
    }
    // Not closed on exec: the commands of the run hold the lock with it, so that the directory
    // stays in use until the last of them has ended, however this program ends.
    ::fcntl(fd, F_SETFD, 0);
    return {directory_lock(fd), false};
}

}  // namespace dos
