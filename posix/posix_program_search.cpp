// SPDX-License-Identifier: BSD-2-Clause
// Finding a program by its bare name as the command processor does: its own directory, then the
// absolute directories of PATH, with DOS's extensions, by the exact name or its upper-case DOS
// form; never the current directory.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "posix_host.h"

namespace dos {

namespace {

constexpr std::array<std::string_view, 3> program_suffixes = {"", ".EXE", ".COM"};

// The first runnable entry of directory matching name with one of the suffixes, in the
// suffixes' order and then in byte order of the host names.
std::optional<std::string> search_directory(const std::string& directory, std::string_view name) {
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return std::nullopt;
    std::array<std::vector<std::string>, program_suffixes.size()> matches;
    while (const dirent* entry = ::readdir(listing)) {
        std::string_view found(entry->d_name);
        for (size_t suffix = 0; suffix < program_suffixes.size(); ++suffix) {
            // Another spelling would be another program: a case-blind match on PATH found the
            // host's sort for SORT.
            std::string wanted = std::string(name) + std::string(program_suffixes[suffix]);
            if (found == wanted || found == upper(wanted)) matches[suffix].emplace_back(found);
        }
    }
    ::closedir(listing);
    for (std::vector<std::string>& names : matches) {
        std::sort(names.begin(), names.end());
        for (const std::string& found : names) {
            std::string path = directory;
            if (path.back() != '/') path += '/';
            path += found;
            if (is_runnable(path)) return path;
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_runnable(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> search_program(std::string_view name, const std::string& own_directory,
                                          std::string_view search_path) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    if (!own_directory.empty()) {
        if (std::optional<std::string> found = search_directory(own_directory, name)) return found;
    }
    while (!search_path.empty()) {
        size_t colon = std::min(search_path.find(':'), search_path.size());
        std::string directory(search_path.substr(0, colon));
        search_path.remove_prefix(std::min(colon + 1, search_path.size()));
        if (directory.empty() || directory[0] != '/') continue;
        if (std::optional<std::string> found = search_directory(directory, name)) return found;
    }
    return std::nullopt;
}

}  // namespace dos
