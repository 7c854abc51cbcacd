// SPDX-License-Identifier: BSD-2-Clause
// The search directory of a host without directory descriptors: the DOS path of the directory,
// listed with the directory search and its entries opened by their paths.
#include "dos.h"

namespace dos {

namespace {

class PathSearchDirectory final : public SearchDirectory {
public:
    PathSearchDirectory(Services& services, std::string prefix)
        : services_(services), prefix_(std::move(prefix)) {}

    bool next(std::string_view pattern, bool subdirectories, FoundFile& entry) override {
        // A search takes the files first and the subdirectories after them.
        int kind = subdirectories ? 1 : 0;
        if (kind != listed_) {
            listed_ = kind;
            entries_ =
                services_.find_files(prefix_ + std::string(subdirectories ? "*.*" : pattern));
            next_ = 0;
        }
        while (next_ < entries_.size()) {
            entry = std::move(entries_[next_++]);
            if (!subdirectories || ((entry.attribute & attribute_directory) != 0 && !entry.link)) {
                return true;
            }
        }
        return false;
    }
    bool read_failed() const override { return false; }
    std::unique_ptr<Stream> open_found(FoundFile& entry) override {
        return services_.open(entry.open_path, "rb");
    }
    std::string host_path(const FoundFile& entry) const override {
        return services_.host_file_path(entry.open_path);
    }
    std::unique_ptr<SearchDirectory> enter(const FoundFile& entry) override {
        auto below = std::make_unique<PathSearchDirectory>(services_, entry.open_path + "\\");
        if (services_.directory_unreadable(below->prefix_)) below.reset();
        return below;
    }

private:
    Services& services_;
    std::string prefix_;
    std::vector<FoundFile> entries_;
    size_t next_ = 0;
    int listed_ = -1;  // the kind listed: 0 files, 1 subdirectories
};

}  // namespace

SearchDirectoryAttempt Services::open_search_directory(std::string_view directory) {
    if (directory_unreadable(directory)) return {nullptr, true};
    return {std::make_unique<PathSearchDirectory>(*this, std::string(directory)), false};
}

LockAttempt Services::lock_directory(std::string_view) {
    return {};
}

}  // namespace dos
