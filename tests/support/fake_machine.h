// SPDX-License-Identifier: BSD-2-Clause
// An in-memory machine behind the DOS services, for running the program cores in unit tests:
// files, standard output, keys, the command processor, the display and its cursor.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "dos.h"

namespace testing_support {

// The fake's stream blocks, as large as the POSIX host's, so that the cores meet the block
// boundaries where they meet them there.
inline constexpr size_t fake_block_size = size_t{128} * 1024;

// A file that only takes writes, appending them to a string.
class StringWriter : public dos::RawFile {
public:
    explicit StringWriter(std::string& sink) : sink_(sink) {}
    long read(uint8_t*, size_t) override { return -1; }
    bool write(const uint8_t* data, size_t size) override {
        sink_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool close() override { return true; }

private:
    std::string& sink_;
};

// A file that reads a copy of a string; fails once error_at bytes are read.
class StringReader : public dos::RawFile {
public:
    explicit StringReader(std::string data, size_t error_at = SIZE_MAX)
        : data_(std::move(data)), error_at_(error_at) {}
    long read(uint8_t* data, size_t size) override {
        if (position_ >= error_at_) return -1;
        size_t count = std::min({size, data_.size() - position_, error_at_ - position_});
        std::memcpy(data, data_.data() + position_, count);
        position_ += count;
        return static_cast<long>(count);
    }
    bool write(const uint8_t*, size_t) override { return false; }
    bool close() override { return true; }
    // The bytes read so far.
    size_t position() const { return position_; }

private:
    std::string data_;
    size_t error_at_;
    size_t position_ = 0;
};

struct FakeFile {
    std::string data;
    uint8_t attribute = dos::attribute_archive;
    bool link = false;  // a symbolic link to what the attribute says
};

class FakeMachine : public dos::Services {
public:
    FakeMachine();

    // Files by normalised DOS path (see key()): "C:\WORK\MAIN.C". A directory exists when a
    // path lies below it, or as an entry of its own with the directory attribute.
    std::map<std::string, FakeFile> files;
    // The names of files created through open(), by key, as the program spelled them: a search
    // gives them back in its open paths and sorts by them, as the host does with its own names.
    // A file without one is spelled as its key.
    std::map<std::string, std::string> spellings;
    // Relative paths are taken from here.
    std::string current = "C:\\WORK";
    bool current_directory_known = true;
    // Paths (normalised) that cannot be opened at all, and paths whose writes fail (full disk).
    std::set<std::string> unopenable;
    std::set<std::string> full;
    // The arguments that name a path of the host's own, each with the search pattern it gives.
    std::map<std::string, std::string> host_patterns;
    // Directories (normalised, without a closing "\") that exist but cannot be listed.
    std::set<std::string> unreadable_directories;
    // Bytes every opened-for-writing file may still take in all, for a disk that fills up.
    size_t disk_space = SIZE_MAX;
    // The read-error switch: reading the file at that path (normalised) fails once this many of
    // its bytes have been read, as a damaged disk block does.
    std::map<std::string, size_t> read_error_after;
    // Paths (normalised) where a symbolic link stands: create_own_file() refuses them.
    std::set<std::string> symbolic_links;
    // Paths (normalised) locked by another process, and those this machine's locks hold now.
    std::set<std::string> locked_elsewhere;
    std::set<std::string> locks_held;
    // Output length at each explain_failure(), to check that a reason follows a message.
    std::vector<size_t> output_at_explain;
    std::vector<std::string> told;  // what tell() was given

    std::string output;  // everything written to standard output, flushed or not: see stdout_text()
    std::string keys;    // keys still to be read; read_key() gives -1 when empty
    int keys_read = 0;
    // Output length at each read_key(), to check where prompts were answered.
    std::vector<size_t> output_at_key;

    // The command processor: gets the command, returns the result word. Default: -1.
    std::function<int(FakeMachine&, std::string_view)> command_processor;
    std::vector<std::string> commands;

    // Display: absent unless has_display; rows x columns cells of 2 bytes.
    bool has_display = false;
    bool driver_installed = true;
    int rows = 25;
    int columns = 80;
    std::vector<uint8_t> screen;
    dos::CursorPosition cursor_position;
    bool display_answers = true;  // the display-mode query answers
    void set_display(int display_rows, int display_columns);

    // Normalised path: upper-cased, "/" as "\", drive and current directory supplied.
    std::string key(std::string_view path) const;
    // Standard output as written so far (after a flush of the stream).
    const std::string& stdout_text();

    dos::Stream& standard_output() override;
    std::unique_ptr<dos::Stream> open(std::string_view path, std::string_view mode) override;
    std::unique_ptr<dos::Stream> create_own_file(std::string_view path,
                                                 std::string_view mode) override;
    dos::LockAttempt lock_file(std::string_view path) override;
    bool remove(std::string_view path) override;
    bool same_file(std::string_view first, std::string_view second) override;
    std::optional<std::string> current_directory() override;
    std::vector<dos::FoundFile> find_files(std::string_view specification) override;
    std::optional<std::string> host_search_pattern(std::string_view argument) override;
    // The DOS path with "/" for "\", as a host would show it.
    std::string host_file_path(std::string_view dos_path) override;
    bool directory_unreadable(std::string_view directory) override;
    int run_command(std::string_view command) override;
    int read_key() override;
    bool display_mode(int handle, dos::DisplayModeBlock& block) override;
    int video_mode() override;
    bool console_driver_installed() override;
    bool read_screen(size_t offset, std::span<uint8_t> bytes) override;
    bool write_screen(size_t offset, std::span<const uint8_t> bytes) override;
    dos::CursorPosition cursor() override;
    void place_cursor(dos::CursorPosition position) override;
    void explain_failure() override;
    void tell(std::string_view text) override;

private:
    std::unique_ptr<dos::Stream> standard_output_;
};

}  // namespace testing_support
