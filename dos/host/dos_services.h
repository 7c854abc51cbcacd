// SPDX-License-Identifier: BSD-2-Clause
// The DOS services over DOS itself (INT 21h), the BIOS video services (INT 10h), the display
// memory at B800h and the console driver's multiplex answer (INT 2Fh). Standard output is a
// text stream, as a DOS program's is: LF goes out as CR LF.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos.h"

namespace dos {

// 8 KiB: sixteen sectors a call, and as large as the buffer through which data above 1 MiB goes
// to DOS, so that a block never takes two calls; with every stream of a run open the blocks
// stay a small part of conventional memory.
inline constexpr size_t stream_block_size = size_t{8} * 1024;

// The longest command passed after "/C ": the tail of a program holds at most 126 characters
// and its CR in the 127 bytes after its length byte.
inline constexpr size_t dos_command_limit = 123;

class DosServices final : public Services {
public:
    DosServices();
    ~DosServices() override;

    Stream& standard_output() override;
    std::unique_ptr<Stream> open(std::string_view path, std::string_view mode) override;
    // DOS has no symbolic links: a file of the program's own opens as any other.
    std::unique_ptr<Stream> create_own_file(std::string_view path, std::string_view mode) override;
    bool remove(std::string_view path) override;
    bool same_file(std::string_view first, std::string_view second) override;
    LockAttempt lock_file(std::string_view path) override;
    std::optional<std::string> current_directory() override;
    std::vector<FoundFile> find_files(std::string_view specification) override;
    // DOS has no paths beside its own: an argument that begins with "/" is an option.
    std::optional<std::string> host_search_pattern(std::string_view argument) override;
    std::string host_file_path(std::string_view dos_path) override;
    // A DOS directory that exists can always be listed.
    bool directory_unreadable(std::string_view directory) override;
    int run_command(std::string_view command) override;
    int read_key() override;
    bool display_mode(int handle, DisplayModeBlock& block) override;
    int video_mode() override;
    bool console_driver_installed() override;
    bool read_screen(size_t offset, std::span<uint8_t> bytes) override;
    bool write_screen(size_t offset, std::span<const uint8_t> bytes) override;
    CursorPosition cursor() override;
    void place_cursor(CursorPosition position) override;
    // DOS programs show their own messages only: no host reason is added to them.
    void explain_failure() override;
    void tell(std::string_view text) override;

private:
    std::unique_ptr<Stream> standard_output_;
};

// A DOS file handle as a RawFile: reads and writes in whole calls, through a buffer in the
// program's segment when the data lies where DOS cannot reach it.
std::unique_ptr<RawFile> handle_file(uint16_t handle, bool owned);

// Flushes and closes every file the program still has open, for a way out that does not
// return through the program (memory running out, Ctrl-C).
void close_open_files();

// Work files that Ctrl-C or Ctrl-Break removes (after close_open_files) when the program has not
// removed them itself by then: a path is marked here, or named by program_work_files when it is
// opened; removing it through the services forgets it.
void remove_when_broken(std::string_view path);
void forget_when_broken(std::string_view path);
void remove_work_files();

// A NUL-terminated copy of path in the program's segment, "/" turned into "\"; nullptr when
// it does not fit or holds a NUL.
const char* low_path(std::string_view path, int slot = 0);

// The device information word of a handle (IOCTL 4400h); nothing for a failed call.
std::optional<uint16_t> device_information(uint16_t handle);
inline constexpr uint16_t device_is_character = 0x80;
inline constexpr uint16_t device_is_console_input = 0x01;
inline constexpr uint16_t device_is_console_output = 0x02;

// An environment variable's value; nothing when it is not set.
std::optional<std::string> environment_value(std::string_view name);

}  // namespace dos
