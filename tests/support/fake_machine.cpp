// SPDX-License-Identifier: BSD-2-Clause
// The fake machine's files, console and display.
#include "fake_machine.h"

#include <algorithm>
#include <cstring>

namespace testing_support {

namespace {

// Writes into a fake file as they happen, so that a command run mid-way sees them.
class FakeWriter : public dos::RawFile {
public:
    FakeWriter(FakeMachine& machine, std::string key) : machine_(machine), key_(std::move(key)) {}
    long read(uint8_t*, size_t) override { return -1; }
    bool write(const uint8_t* data, size_t size) override {
        // A write is taken whole or refused whole; a refused one leaves the file and disk_space as
        // they were. SIZE_MAX stands for a disk without limit and is never counted down.
        if (machine_.full.count(key_) != 0 || size > machine_.disk_space) return false;
        machine_.disk_space -= machine_.disk_space == SIZE_MAX ? 0 : size;
        machine_.files[key_].data.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool close() override { return true; }
    bool truncate(uint64_t size) override {
        std::string& data = machine_.files[key_].data;
        // Only shrinks a file, and gives no room back to disk_space.
        if (size > data.size()) return false;
        data.resize(static_cast<size_t>(size));
        return true;
    }

private:
    FakeMachine& machine_;
    std::string key_;
};

class FakeLock : public dos::FileLock {
public:
    // The name is in the held set exactly as long as this object lives, so the set must outlive
    // it. A copy would erase the name while the other lock still stands, hence no copying.
    FakeLock(std::set<std::string>& held, std::string key) : held_(held), key_(std::move(key)) {
        held_.insert(key_);
    }
    ~FakeLock() override { held_.erase(key_); }
    FakeLock(const FakeLock&) = delete;
    FakeLock& operator=(const FakeLock&) = delete;

private:
    std::set<std::string>& held_;
    std::string key_;
};

}  // namespace

FakeMachine::FakeMachine() {
    dos::OpenMode binary_write;
    dos::parse_open_mode("wb", binary_write);
    // The writer keeps a reference to output. standard_output_ is declared after output and so is
    // destroyed before it.
    standard_output_ = std::make_unique<dos::Stream>(std::make_unique<StringWriter>(output),
                                                     binary_write, fake_block_size);
}

void FakeMachine::set_display(int display_rows, int display_columns) {
    has_display = true;
    rows = display_rows;
    columns = display_columns;
    // Sizes the screen to match the rows and columns, 4000 zero bytes for 25 x 80. Setting
    // has_display alone leaves it empty, and screen transfers then fail.
    screen.assign(static_cast<size_t>(rows) * columns * 2, 0);
}

// With current "C:\WORK", "src/a.c" becomes "C:\WORK\SRC\A.C" and "D:a.c" becomes "D:\WORK\A.C",
// as one current directory serves all drives. "." and ".." are kept as they stand. Only the
// slashes of the path are turned, so current itself must be written with "\".
std::string FakeMachine::key(std::string_view path) const {
    std::string text = dos::upper(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    std::string drive = "C:";
    if (dos::has_drive(text)) {
        drive = text.substr(0, 2);
        text.erase(0, 2);
    } else if (dos::has_drive(current)) {
        drive = dos::upper(current.substr(0, 2));
    }
    if (text.empty() || text[0] != '\\') {
        std::string base =
            dos::has_drive(current) ? dos::upper(current.substr(2)) : dos::upper(current);
        // A root directory already ends in "\" and must not get a second one.
        if (base.empty() || base.back() != '\\') base += '\\';
        text = base + text;
    }
    return drive + text;
}

const std::string& FakeMachine::stdout_text() {
    standard_output_->flush();
    return output;
}

dos::Stream& FakeMachine::standard_output() {
    return *standard_output_;
}

std::unique_ptr<dos::Stream> FakeMachine::open(std::string_view path, std::string_view mode) {
    dos::OpenMode parsed;
    if (!dos::parse_open_mode(mode, parsed)) return nullptr;
    std::string name = key(path);
    // These refusals come before anything is created, so a failed open changes no file.
    if (unopenable.count(name) != 0) return nullptr;
    auto found = files.find(name);
    if (found != files.end() && (found->second.attribute & dos::attribute_directory) != 0) {
        return nullptr;
    }
    if (parsed.create) {
        // Rewriting a file keeps its spelling, as a host that matches names without regard to
        // case writes into the file it found.
        if (found == files.end()) {
            spellings[name] = std::string(path.substr(dos::directory_part(path).size()));
        }
        // An existing file loses its attribute and link mark here along with its data.
        files[name] = FakeFile{};
        return std::make_unique<dos::Stream>(std::make_unique<FakeWriter>(*this, name), parsed,
                                             fake_block_size);
    }
    if (found == files.end()) return nullptr;
    // Writing without creating needs an existing file and keeps its bytes; FakeWriter adds behind
    // them.
    if (parsed.writing && !parsed.reading) {
        return std::make_unique<dos::Stream>(std::make_unique<FakeWriter>(*this, name), parsed,
                                             fake_block_size);
    }
    // The reader gets a copy of the data, so later writes to the file do not reach it. With an
    // error set at 10, a longer file gives 10 bytes and then fails; a file of fewer than 10 bytes
    // ends normally.
    auto error = read_error_after.find(name);
    size_t error_at = error == read_error_after.end() ? SIZE_MAX : error->second;
    return std::make_unique<dos::Stream>(
        std::make_unique<StringReader>(found->second.data, error_at), parsed, fake_block_size);
}

std::unique_ptr<dos::Stream> FakeMachine::create_own_file(std::string_view path,
                                                          std::string_view mode) {
    // Checked before open(), which could otherwise replace the file's contents.
    if (symbolic_links.count(key(path)) != 0) return nullptr;
    return open(path, mode);
}

dos::LockAttempt FakeMachine::lock_file(std::string_view path) {
    std::string name = key(path);
    // The true marks a lock that somebody holds, this machine included, apart from a path that
    // cannot be locked at all. Both cases return before the file is created.
    if (locked_elsewhere.count(name) != 0 || locks_held.count(name) != 0) return {nullptr, true};
    if (symbolic_links.count(name) != 0 || unopenable.count(name) != 0) return {};
    // A missing file is created empty, while an existing one keeps its contents. The file stays
    // when the lock goes.
    if (files.try_emplace(name).second) {
        spellings[name] = std::string(path.substr(dos::directory_part(path).size()));
    }
    return {std::make_unique<FakeLock>(locks_held, name), false};
}

bool FakeMachine::remove(std::string_view path) {
    // The spelling goes too, or a file put straight into files under this key later would be
    // listed with the old one.
    spellings.erase(key(path));
    return files.erase(key(path)) != 0;
}

bool FakeMachine::same_file(std::string_view first, std::string_view second) {
    // Compares names only, without following links, and a path that is not in files is not even
    // the same as itself.
    return files.count(key(first)) != 0 && key(first) == key(second);
}

std::optional<std::string> FakeMachine::current_directory() {
    if (!current_directory_known) return std::nullopt;
    // key(".") gives "C:\WORK\.", which is cut to "C:\WORK\" and then to "C:\WORK". At the root,
    // "C:\" has three characters and keeps its backslash.
    std::string text = key(".");
    text.pop_back();  // the "." of the query
    if (text.size() > 3) text.pop_back();
    return text;
}

std::vector<dos::FoundFile> FakeMachine::find_files(std::string_view specification) {
    std::string_view directory = dos::directory_part(specification);
    std::string pattern(specification.substr(directory.size()));
    // The added "X" gives key() a file name to complete, so folder ends in "\" once it is taken
    // off, even when the specification names no directory: "X" becomes "C:\WORK\X", then
    // "C:\WORK\".
    std::string folder = key(std::string(directory) + "X");
    folder.pop_back();
    if (unreadable_directories.count(folder.substr(0, folder.size() - 1)) != 0) return {};
    // One entry a name: a directory also stands for every path below it.
    std::map<std::string, dos::FoundFile> entries;
    for (const auto& [path, file] : files) {
        // Needs at least one character behind the folder, which leaves out an entry for the folder
        // itself.
        if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
        std::string name = path.substr(folder.size());
        size_t below = name.find('\\');
        if (below != std::string::npos) {
            name.erase(below);
            // A directory's own entry sorts before the paths below it, so it is already here and
            // keeps its attribute and link. Otherwise the first path below stands for the
            // directory and the others are skipped.
            if (entries.count(name) != 0 || !dos::wildcard_match(pattern, name)) continue;
            entries[name] = {name, dos::attribute_directory, 0, std::string(directory) + name};
            continue;
        }
        if (!dos::wildcard_match(pattern, name)) continue;
        auto spelling = spellings.find(path);
        std::string spelled = spelling != spellings.end() ? spelling->second : name;
        entries[name] = {name, file.attribute, file.data.size(), std::string(directory) + spelled,
                         file.link};
    }
    std::vector<dos::FoundFile> found;
    found.reserve(entries.size());
    for (auto& [name, entry] : entries) found.push_back(std::move(entry));
    // The host's order: bytes of the names as spelled, all in one directory.
    std::sort(found.begin(), found.end(), [](const dos::FoundFile& a, const dos::FoundFile& b) {
        return a.open_path < b.open_path;
    });
    return found;
}

std::optional<std::string> FakeMachine::host_search_pattern(std::string_view argument) {
    // The argument is looked up exactly as given, not through key().
    auto found = host_patterns.find(std::string(argument));
    if (found == host_patterns.end()) return std::nullopt;
    return found->second;
}

std::string FakeMachine::host_file_path(std::string_view dos_path) {
    std::string path(dos_path);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

bool FakeMachine::directory_unreadable(std::string_view directory) {
    // "SRC" and "SRC\" both end up as "C:\WORK\SRC", and an empty directory as "C:\WORK", the form
    // the set uses.
    std::string folder = key(std::string(directory) + "X");
    folder.pop_back();
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return unreadable_directories.count(folder) != 0;
}

int FakeMachine::run_command(std::string_view command) {
    // Flushed first, so that the command processor finds in output all that was written before the
    // command.
    standard_output_->flush();
    commands.emplace_back(command);
    return command_processor ? command_processor(*this, command) : -1;
}

int FakeMachine::read_key() {
    standard_output_->flush();
    // Noted even when no key is left, so this list can grow longer than keys_read.
    output_at_key.push_back(output.size());
    if (keys.empty()) return -1;
    // Through uint8_t, so that key 0xFF is 255 and not the -1 that means no key.
    int key = static_cast<uint8_t>(keys[0]);
    keys.erase(0, 1);
    ++keys_read;
    return key;
}

bool FakeMachine::display_mode(int handle, dos::DisplayModeBlock& block) {
    // On failure the block is left untouched.
    if (handle != dos::standard_output_handle || !has_display || !display_answers) return false;
    block.character_rows = static_cast<uint16_t>(rows);
    block.character_columns = static_cast<uint16_t>(columns);
    return true;
}

int FakeMachine::video_mode() {
    if (!has_display) return 7;
    // Only the width decides: 43 rows of 80 columns also count as the colour text mode.
    return columns == 80 ? dos::video_mode_colour_text : 1;
}

bool FakeMachine::console_driver_installed() {
    return has_display && driver_installed;
}

bool FakeMachine::read_screen(size_t offset, std::span<uint8_t> bytes) {
    // The offset is tested first so that the subtraction cannot wrap. On a 4000-byte screen, 20
    // bytes at 3990 exceed the 10 left, and nothing is copied.
    if (offset > screen.size() || bytes.size() > screen.size() - offset) return false;
    std::copy_n(screen.begin() + static_cast<long>(offset), bytes.size(), bytes.begin());
    return true;
}

bool FakeMachine::write_screen(size_t offset, std::span<const uint8_t> bytes) {
    if (offset > screen.size() || bytes.size() > screen.size() - offset) return false;
    std::copy(bytes.begin(), bytes.end(), screen.begin() + static_cast<long>(offset));
    return true;
}

dos::CursorPosition FakeMachine::cursor() {
    return cursor_position;
}

void FakeMachine::place_cursor(dos::CursorPosition position) {
    cursor_position = position;
}

void FakeMachine::explain_failure() {
    // The flush makes the recorded length include a message still waiting in the stream.
    standard_output_->flush();
    output_at_explain.push_back(output.size());
}

void FakeMachine::tell(std::string_view text) {
    // The text goes to told and not to output, but pending output is written first to keep the
    // order.
    standard_output_->flush();
    told.emplace_back(text);
}

}  // namespace testing_support
