// SPDX-License-Identifier: BSD-2-Clause
// DOS paths on the host: drives mapped by DOSDRIVE_X, components matched without regard to
// case, the current directory as "X:\path", and the directory search over host directories.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "posix_host.h"

namespace dos {

namespace {

constexpr char default_drive = 'C';

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The host directory of a drive letter (upper case); nothing when the drive does not exist.
// An empty DOSDRIVE_X counts as unset.
std::optional<std::string> drive_root(char letter) {
    std::string variable = "DOSDRIVE_";
    variable += letter;
    const char* value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') return std::string(value);
    if (letter == default_drive) return std::string("/");
    return std::nullopt;
}

std::optional<std::string> real_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::optional<std::string> working_directory() {
    char* text = ::getcwd(nullptr, 0);
    if (text == nullptr) return std::nullopt;
    std::string result(text);
    std::free(text);
    return result;
}

// The part of path below root ("" for root itself), or nothing when root does not hold it.
std::optional<std::string_view> below(std::string_view path, std::string_view root) {
    if (root == "/") return path.substr(path.empty() ? 0 : 1);
    if (path.substr(0, root.size()) != root) return std::nullopt;
    std::string_view rest = path.substr(root.size());
    if (rest.empty()) return rest;
    if (rest[0] != '/') return std::nullopt;
    return rest.substr(1);
}

struct DrivePlace {
    char letter = default_drive;
    std::string rest;  // host path below the drive's directory
};

// The mapped drive whose directory holds the absolute host directory: the longest match,
// the first letter among equals. Mappings are compared after resolving their links.
std::optional<DrivePlace> drive_holding(const std::string& directory) {
    std::optional<DrivePlace> best;
    size_t best_length = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::optional<std::string> root = drive_root(letter);
        if (!root) continue;
        std::optional<std::string> real = real_path(*root);
        if (!real) continue;
        std::optional<std::string_view> rest = below(directory, *real);
        if (!rest || (best && real->size() <= best_length)) continue;
        best = DrivePlace{letter, std::string(*rest)};
        best_length = real->size();
    }
    return best;
}

bool working_directory_on(char letter) {
    std::optional<std::string> directory = working_directory();
    if (!directory) return false;
    std::optional<std::string> root = drive_root(letter);
    std::optional<std::string> real = root ? real_path(*root) : std::nullopt;
    return real && below(*directory, *real);
}

char current_drive() {
    std::optional<std::string> directory = working_directory();
    std::optional<DrivePlace> place = directory ? drive_holding(*directory) : std::nullopt;
    return place ? place->letter : default_drive;
}

std::string join(const std::string& directory, std::string_view name) {
    if (directory.empty()) return std::string(name);
    if (directory.back() == '/') return directory + std::string(name);
    return directory + "/" + std::string(name);
}

// The host's spelling of name in directory ("" is the working directory): the first match
// in byte order of the host names.
std::optional<std::string> spelling_in(const std::string& directory, std::string_view name) {
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(listing)) {
        std::string_view found(entry->d_name);
        if (equal_folded(found, name) && (!best || found < *best)) best = std::string(found);
    }
    ::closedir(listing);
    return best;
}

bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

namespace {

// A directory with more names is listed for every search, as an index of it would take much
// memory to save little.
constexpr size_t most_indexed_names = 100000;
// A directory changed this recently may change again within the same tick of its clock
// without its time showing it, so its index is not kept.
constexpr long long racy_nanoseconds = 20'000'000;

long long nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool indexes(const DirectoryIndex& index, const std::string& directory, const struct stat& info) {
    return index.kept && index.directory == directory && index.device == info.st_dev &&
           index.inode == info.st_ino && index.modified == nanoseconds(info.st_mtim);
}

// Every name of the directory, upper-cased before its spelling; false when it cannot be read.
bool index_directory(const std::string& directory, const struct stat& info, DirectoryIndex& index) {
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) return false;
    index.directory = directory;
    index.device = info.st_dev;
    index.inode = info.st_ino;
    index.modified = nanoseconds(info.st_mtim);
    index.names.clear();
    while (const dirent* entry = ::readdir(listing)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        index.names.push_back(upper(name) + '\0' + std::string(name));
    }
    ::closedir(listing);
    std::sort(index.names.begin(), index.names.end());
    return true;
}

// The names a pattern without "*" or "?" matches, in byte order: those equal to it without
// regard to case and, as the split at the last "." makes them match too, the forms with and
// without a final "."; each confirmed by the wildcard match itself.
std::vector<std::string> indexed_matches(const DirectoryIndex& index, std::string_view pattern) {
    std::string folded = upper(pattern);
    std::vector<std::string> forms{folded};
    if (folded.find('.') == std::string::npos) forms.push_back(folded + ".");
    if (!folded.empty() && folded.back() == '.')
        forms.push_back(folded.substr(0, folded.size() - 1));
    std::vector<std::string> names;
    for (std::string& form : forms) {
        form += '\0';
        for (auto at = std::lower_bound(index.names.begin(), index.names.end(), form);
             at != index.names.end() && at->compare(0, form.size(), form) == 0; ++at) {
            std::string spelled = at->substr(form.size());
            if (wildcard_match(pattern, spelled)) names.push_back(spelled);
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The matches of a pattern without wildcards, from the index of the directory searched last
// while that directory is unchanged.
std::vector<std::string> names_without_wildcards(const std::string& directory,
                                                 std::string_view pattern, DirectoryIndex& index) {
    struct stat info;
    if (::stat(directory.empty() ? "." : directory.c_str(), &info) != 0) return {};
    if (indexes(index, directory, info)) return indexed_matches(index, pattern);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    index.kept = false;
    if (!index_directory(directory, info, index)) return {};
    index.kept = nanoseconds(now) - nanoseconds(info.st_mtim) >= racy_nanoseconds &&
                 index.names.size() <= most_indexed_names;
    std::vector<std::string> names = indexed_matches(index, pattern);
    if (!index.kept) index.names = std::vector<std::string>();
    return names;
}

}  // namespace

std::optional<std::string> host_path(std::string_view dos_path) {
    if (dos_path.find('\0') != std::string_view::npos) return std::nullopt;
    std::string_view rest = dos_path;
    std::string base;  // the host directory rest starts from; "" is the working directory
    bool drive_given = has_drive(rest);
    if (drive_given) {
        char letter = fold(rest[0]);
        if (letter < 'A' || letter > 'Z') return std::nullopt;
        std::optional<std::string> root = drive_root(letter);
        if (!root) return std::nullopt;
        rest.remove_prefix(2);
        // "X:name" starts from the drive's current directory: the working directory when the
        // drive holds it, else the drive's own directory.
        bool from_root = !rest.empty() && is_separator(rest[0]);
        if (from_root || !working_directory_on(letter)) base = *root;
    } else if (!rest.empty() && is_separator(rest[0])) {
        base = drive_root(current_drive()).value_or("/");
    }

    std::string result = base;
    bool missing = false;  // once a component is not there, nothing below it can be
    size_t position = 0;
    while (position < rest.size()) {
        if (is_separator(rest[position])) {
            ++position;
            continue;
        }
        size_t end = std::min(rest.find_first_of("\\/", position), rest.size());
        std::string_view component = rest.substr(position, end - position);
        position = end;
        std::string spelled = join(result, component);
        if (!missing && !exists(spelled)) {
            std::optional<std::string> found = spelling_in(result, component);
            if (found) {
                spelled = join(result, *found);
            } else {
                missing = true;
            }
        }
        result = std::move(spelled);
    }
    if (!rest.empty() && is_separator(rest.back()) && !result.empty() && result.back() != '/') {
        result += '/';
    }
    if (result.empty() && drive_given) result = ".";
    return result;
}

std::optional<std::string> PosixServices::current_directory() {
    std::optional<std::string> directory = working_directory();
    if (!directory || directory->empty() || directory->front() != '/') return std::nullopt;
    std::optional<DrivePlace> place = drive_holding(*directory);
    if (!place) return std::nullopt;
    std::string text{place->letter, ':', '\\'};
    for (char c : place->rest) text += c == '/' ? '\\' : c;
    return text;
}

std::vector<FoundFile> PosixServices::find_files(std::string_view specification) {
    std::string_view directory = directory_part(specification);
    std::string_view pattern = specification.substr(directory.size());
    std::string host_directory;
    if (!directory.empty()) {
        std::optional<std::string> translated = host_path(directory);
        if (!translated) return {};
        host_directory = *translated;
    }
    std::vector<std::string> names;
    if (pattern.find_first_of("*?") == std::string_view::npos) {
        names = names_without_wildcards(host_directory, pattern, directory_index_);
    } else {
        DIR* listing = ::opendir(host_directory.empty() ? "." : host_directory.c_str());
        if (listing == nullptr) return {};
        while (const dirent* entry = ::readdir(listing)) {
            std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            if (wildcard_match(pattern, name)) names.emplace_back(name);
        }
        ::closedir(listing);
        std::sort(names.begin(), names.end());
    }

    std::vector<FoundFile> found;
    found.reserve(names.size());
    for (const std::string& name : names) {
        FoundFile entry;
        entry.name = upper(name);
        struct stat info;
        if (::stat(join(host_directory, name).c_str(), &info) != 0) {
            entry.attribute = attribute_system;  // a link to nothing: never to be opened
        } else {
            entry.attribute = S_ISDIR(info.st_mode)   ? attribute_directory
                              : S_ISREG(info.st_mode) ? attribute_archive
                                                      : attribute_system;
            entry.size = static_cast<uint64_t>(info.st_size);
            struct stat own;
            entry.link = S_ISDIR(info.st_mode) &&
                         ::lstat(join(host_directory, name).c_str(), &own) == 0 &&
                         S_ISLNK(own.st_mode);
        }
        if (name[0] == '.') entry.attribute |= attribute_hidden;
        entry.open_path = std::string(directory) + name;
        found.push_back(std::move(entry));
    }
    return found;
}

std::optional<std::string> PosixServices::host_search_pattern(std::string_view argument) {
    // "/" alone, and a pattern of the root directory itself such as "/?", stay options.
    if (argument.size() < 2 || argument[0] != '/' || argument.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    size_t name_start = argument.rfind('/') + 1;
    std::string directory(argument.substr(0, name_start));
    std::string_view name = argument.substr(name_start);
    struct stat info;
    if (name.find_first_of("*?") != std::string_view::npos) {
        if (directory == "/" || ::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return std::nullopt;
        }
    } else if (::stat(std::string(argument).c_str(), &info) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> real = real_path(directory);
    std::optional<DrivePlace> place = real ? drive_holding(*real) : std::nullopt;
    if (!place) return std::nullopt;
    std::string specification{place->letter, ':', '/'};
    if (!place->rest.empty()) specification += place->rest + '/';
    specification += name;
    return specification;
}

std::string PosixServices::host_file_path(std::string_view dos_path) {
    return host_path(dos_path).value_or(std::string(dos_path));
}

bool PosixServices::directory_unreadable(std::string_view directory) {
    std::optional<std::string> translated = host_path(directory);
    if (!translated) return false;
    DIR* listing = ::opendir(translated->empty() ? "." : translated->c_str());
    if (listing != nullptr) {
        ::closedir(listing);
        return false;
    }
    return errno != ENOENT && errno != ENOTDIR;
}

}  // namespace dos
