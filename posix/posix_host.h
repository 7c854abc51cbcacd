// The DOS services on a POSIX host: drives mapped by DOSDRIVE_X, case-insensitive paths,
// the display device in vcsa layout, the command processor named by COMSPEC.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos.h"

namespace dos {

// 128 KiB: large enough that a read or write call costs nothing per byte, small enough that
// the programs' memory stays a few hundred KiB with every stream open.
inline constexpr size_t stream_block_size = size_t{128} * 1024;

// The host path for a DOS path: "\" and "/" separate, "X:" picks a drive (C: is "/" unless
// DOSDRIVE_C says otherwise; another drive exists only when DOSDRIVE_X maps it), and each
// component that does not exist as spelled is matched case-insensitively. Nothing when the
// drive does not exist.
std::optional<std::string> host_path(std::string_view dos_path);

// The directory of the running executable, as the host tells it; nothing when it does not.
std::optional<std::string> executable_directory();

// Where DOS gives no answer, the POSIX host's own: a file is the same file when it has the same
// device and inode, links included; the command processor is COMSPEC, else the bundled COMMAND
// beside the running program, started without a shell; a command ended by a signal gives 100h
// plus the signal's number; a key is read raw from standard input, a terminal put back however
// the wait ends; the display is a file in the vcsa layout. docs/host.md says the rest.
class PosixServices final : public Services {
public:
    // program_path: argv[0] of the running program, to find the bundled command processor.
    explicit PosixServices(std::string_view program_path);
    ~PosixServices() override;

    Stream& standard_output() override;
    std::unique_ptr<Stream> open(std::string_view path, std::string_view mode) override;
    bool remove(std::string_view path) override;
    bool same_file(std::string_view first, std::string_view second) override;
    std::optional<std::string> current_directory() override;
    std::vector<FoundFile> find_files(std::string_view specification) override;
    int run_command(std::string_view command) override;
    int read_key() override;
    bool display_mode(int handle, DisplayModeBlock& block) override;
    int video_mode() override;
    bool console_driver_installed() override;
    bool read_screen(size_t offset, std::span<uint8_t> bytes) override;
    bool write_screen(size_t offset, std::span<const uint8_t> bytes) override;
    CursorPosition cursor() override;
    void place_cursor(CursorPosition position) override;

private:
    std::string program_directory_;
    std::unique_ptr<Stream> standard_output_;
};

}  // namespace dos
