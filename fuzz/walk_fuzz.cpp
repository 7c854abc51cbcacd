// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's walk of /S on real directories against a small reference walk of the same tree: the
// input builds a tree in a fresh temporary directory from names the host allows and DOS reads
// otherwise ("\", ":", "..", control bytes, long names), and the selection must hand out each
// file once, in the reference's order, under the reference's shown path, opening that very file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "posix_host.h"
#include "selection.h"

namespace {

// A directory of the tree being built: its files (name, contents) and subdirectories.
struct Folder {
    std::map<std::string, std::string> files;
    std::map<std::string, std::unique_ptr<Folder>> folders;
};

// Bytes a name is made of: the DOS separators and drive mark, dots, control bytes, letters of
// both cases (so names differ only in case), and others.
constexpr char name_bytes[] = {'\\', ':',  '.',  '.', 'a', 'A', 'b', 'B', 'c',
                               '\n', '\r', 0x1A, '*', '?', ' ', '~', 'z', 'Z'};

std::string name_from(FuzzedDataProvider& input) {
    size_t length = input.ConsumeIntegralInRange<size_t>(1, 12);
    if (input.ConsumeIntegralInRange<int>(0, 31) == 0)
        length = input.ConsumeIntegralInRange<size_t>(100, 255);
    std::string name;
    for (size_t index = 0; index < length; ++index) {
        name += name_bytes[input.ConsumeIntegralInRange<size_t>(0, sizeof name_bytes - 1)];
    }
    if (name == "." || name == "..") name += 'x';
    return name;
}

// The files the reference walk finds: a directory's files in byte order of their names, then
// each subdirectory in that order; hidden names are neither read nor entered.
void reference_walk(const Folder& folder, const std::string& shown_prefix,
                    std::vector<std::pair<std::string, std::string>>& found) {
    for (const auto& [name, contents] : folder.files) {
        std::string upper = dos::upper(name);
        if (name[0] == '.' || upper == "KORVEL.OUT" || upper == "KORVEL.WK1" ||
            upper == "KORVEL.WK2") {
            continue;
        }
        found.emplace_back(shown_prefix + korvel::shown_component(upper), contents);
    }
    for (const auto& [name, below] : folder.folders) {
        if (name[0] == '.') continue;
        reference_walk(*below, shown_prefix + korvel::shown_component(dos::upper(name)) + "\\",
                       found);
    }
}

// Builds the tree on disk below the directory descriptor, relative to it.
bool make_tree(int directory, const Folder& folder) {
    for (const auto& [name, contents] : folder.files) {
        int fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool written =
            ::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
        ::close(fd);
        if (!written) return false;
    }
    for (const auto& [name, below] : folder.folders) {
        if (::mkdirat(directory, name.c_str(), 0755) != 0) return false;
        int fd = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        bool made = make_tree(fd, *below);
        ::close(fd);
        if (!made) return false;
    }
    return true;
}

// Removes everything below the directory descriptor, by descriptors too: the tree may be
// deeper than a path can name.
void remove_below(int directory) {
    int copy = ::dup(directory);
    DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
    if (listing == nullptr) fuzzing::finding("cannot list the tree to remove it");
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        if (::unlinkat(directory, name.c_str(), 0) == 0) continue;
        int below = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (below < 0) fuzzing::finding("cannot remove " + name);
        remove_below(below);
        ::close(below);
        if (::unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0) {
            fuzzing::finding("cannot remove " + name);
        }
    }
}

std::string read_all(dos::Stream& stream) {
    std::string text;
    for (int c = stream.get(); c >= 0; c = stream.get()) text += static_cast<char>(c);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static dos::PosixServices services("walk_fuzz");
    FuzzedDataProvider input(data, size);
    Folder top;
    std::vector<Folder*> path{&top};
    int file_number = 0;
    while (input.remaining_bytes() > 0) {
        Folder& here = *path.back();
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
            case 0:
            case 1: {
                std::string name = name_from(input);
                if (here.folders.count(name) == 0) {
                    here.files.emplace(name, "file " + std::to_string(file_number++) + "\n");
                }
                break;
            }
            case 2: {
                std::string name = name_from(input);
                if (here.files.count(name) != 0) break;
                auto& below = here.folders[name];
                if (!below) below = std::make_unique<Folder>();
                if (path.size() < 40) path.push_back(below.get());
                break;
            }
            default:
                if (path.size() > 1) path.pop_back();
                break;
        }
    }

    char pattern[] = "/tmp/walk-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) fuzzing::finding("no temporary directory");
    std::string root = pattern;
    int root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0 || !make_tree(root_fd, top)) fuzzing::finding("cannot build the tree");
    ::close(root_fd);
    std::string before = std::filesystem::current_path();
    if (::chdir(root.c_str()) != 0) fuzzing::finding("cannot enter the tree");

    std::vector<std::pair<std::string, std::string>> expected;
    reference_walk(top, "", expected);
    korvel::RunSettings settings;
    settings.subdirectories = true;
    settings.allow_all = true;
    std::vector<std::string> arguments = {"*.*"};
    korvel::SearchArguments searched{arguments, {}};
    korvel::Selection selection = korvel::start_selection(searched);
    std::vector<std::pair<std::string, std::string>> walked;
    while (std::optional<korvel::SelectedFile> file =
               korvel::next_selected_file(services, settings, selection)) {
        std::unique_ptr<dos::Stream> stream = korvel::open_selected_file(selection, *file);
        if (!stream) fuzzing::finding("a found file does not open: " + file->shown_name);
        walked.emplace_back(file->shown_name, read_all(*stream));
    }
    if (selection.source_missed) fuzzing::finding("a directory could not be read");

    if (::chdir(before.c_str()) != 0) fuzzing::finding("cannot leave the tree");
    root_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) fuzzing::finding("cannot remove the tree");
    remove_below(root_fd);
    ::close(root_fd);
    ::rmdir(root.c_str());
    std::string walked_text;
    std::string expected_text;
    for (const auto& [name, contents] : walked) walked_text += name + " = " + contents;
    for (const auto& [name, contents] : expected) expected_text += name + " = " + contents;
    fuzzing::expect_bytes(walked_text, expected_text, "the walk");
    return 0;
}
