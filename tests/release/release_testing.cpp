// SPDX-License-Identifier: BSD-2-Clause
// The release tests' helpers: settings, tools on PATH, trees left behind.
#include "release_testing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace release_testing {

namespace fs = std::filesystem;

namespace {

// Collects what the release tests compare against: build settings, host tools and the contents of
// a directory tree. One splitter serves the manual page list, the PATH search and the line reader;
// it keeps inner empty parts but adds none after a final separator, so "a\n\nb\n" gives three
// parts and an empty text gives none. The tree listing pairs each entry's path with its mode text,
// sorts the pairs, then returns the text alone.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

std::string mode_text(const fs::path& path) {
    struct stat status {};
    // lstat describes a link itself, not its target; a failed call still gives ten characters, so
    // the listing keeps its columns.
    if (::lstat(path.c_str(), &status) != 0) return "?---------";
    std::string text = S_ISDIR(status.st_mode) ? "d" : S_ISLNK(status.st_mode) ? "l" : "-";
    const char* letters = "rwxrwxrwx";
    for (int bit = 0; bit < 9; ++bit) {
        // The mask moves from the owner's read bit (0400) down to the others' execute bit (0001),
        // so 0755 gives "rwxr-xr-x".
        text += (status.st_mode & (0400 >> bit)) != 0 ? letters[bit] : '-';
    }
    return text;
}

}  // namespace

std::vector<std::string> manual_pages() {
    return split(MANUAL_PAGES, ',');
}

std::optional<std::string> find_tool(const std::string& name) {
    const char* search_path = std::getenv("PATH");
    // An unset PATH is searched as an empty one: no directories, hence nullopt.
    for (const std::string& directory : split(search_path ? search_path : "", ':')) {
        std::string candidate = joined({directory, "/", name});
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> tree(const std::string& root) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = entry.path().lexically_relative(root).string();
        std::string mode = mode_text(entry.path());
        // Links are tested first because is_directory() follows them and would list a link to a
        // directory as a directory.
        if (entry.is_symlink()) {
            relative += " -> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            relative += "/";
        }
        // The path comes first in the pair so that it, not the mode, decides the order.
        entries.emplace_back(relative, joined({mode, " ", relative}));
    }
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> listed;
    listed.reserve(entries.size());
    for (const auto& entry : entries) listed.push_back(entry.second);
    return listed;
}

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text += part;
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    return split(text, '\n');
}

}  // namespace release_testing
