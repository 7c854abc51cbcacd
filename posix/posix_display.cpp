// SPDX-License-Identifier: BSD-2-Clause
// The text display (INT 10h, B800h) and the console driver's display-mode query over a file
// in the Linux vcsa layout: DOSVIDEO names one, else the virtual console's /dev/vcsaN.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "posix_host.h"
#include "posix_io.h"

namespace dos {

namespace {

// Header bytes: rows, columns, cursor column, cursor row; the cells follow.
constexpr size_t header_size = 4;
// Skips the rows and columns bytes, which this code reads but never writes.
constexpr off_t cursor_offset = 2;
constexpr unsigned virtual_console_major = 4;  // /dev/tty1 to /dev/tty63
constexpr unsigned last_virtual_console = 63;
constexpr int video_mode_colour_40 = 1;
constexpr int video_mode_monochrome = 7;  // no colour text display to copy
constexpr int colour_text_columns = 80;
constexpr int colour_40_columns = 40;

// The display device's file name; "" when there is none (DOSVIDEO set but empty says so).
std::string display_path() {
    // DOSVIDEO wins even when it is empty: the empty path then means no display, and the consoles
    // are not tried.
    if (const char* named = std::getenv("DOSVIDEO")) return named;
    // Either stream will do, so a console is still found when only one of the two is redirected.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) continue;
        // The minor number is the console's own number: /dev/tty3 is device 4:3 and gives
        // /dev/vcsa3. The range check matters because major 4 also covers /dev/tty0 and, from
        // minor 64 up, the serial ports.
        unsigned console = minor(info.st_rdev);
        if (major(info.st_rdev) == virtual_console_major && console >= 1 &&
            console <= last_virtual_console) {
            return "/dev/vcsa" + std::to_string(console);
        }
    }
    return "";
}

// The display device, opened for one operation so that a resized console is seen as it is.
class DisplayDevice {
public:
    // Ends in one of two states: fd_ open with the header read, or fd_ at -1 with problem_ saying
    // why.
    DisplayDevice() : path_(display_path()) {
        if (path_.empty()) {
            problem_ = std::getenv("DOSVIDEO") != nullptr
                           ? "no display: DOSVIDEO is empty"
                           : "no display: no virtual console on standard input or output, and "
                             "DOSVIDEO is not set";
            return;
        }
        int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        fd_ = ::open(path_.c_str(), O_RDWR | flags);
        // A display that may only be read still serves the queries and read_screen(); a write then
        // fails in write_screen() and is noted there.
        if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | flags);
        if (fd_ < 0) {
            problem_ = path_ + ": " + std::strerror(errno);
            return;
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode))) {
            problem_ = path_ + (S_ISDIR(info.st_mode) ? ": a directory, not a display"
                                                      : ": not a display device");
        } else if (!posix::pread_all(fd_, header_.data(), header_.size(), 0)) {
            problem_ = path_ + ": shorter than the 4-byte header of a display";
        } else {
            // Only success returns here with the descriptor open; the refusals above fall through
            // to the close below.
            return;
        }
        ::close(fd_);
        // Makes present() false and keeps the destructor from closing the number a second time.
        fd_ = -1;
    }
    ~DisplayDevice() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    DisplayDevice(const DisplayDevice&) = delete;
    DisplayDevice& operator=(const DisplayDevice&) = delete;

    bool present() const { return fd_ >= 0; }
    // Why there is no display device, for the program's reason on standard error.
    const std::string& problem() const { return problem_; }
    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    int rows() const { return header_[0]; }
    int columns() const { return header_[1]; }
    CursorPosition cursor() const { return {header_[3], header_[2]}; }
    // Whether offset and size stay inside the cells.
    bool holds(size_t offset, size_t size) const {
        // Two bytes a cell: 25 rows of 80 columns make 4000 bytes. Offset 3840 with size 160 just
        // fits, and size 162 does not. Offset is compared first, so the unsigned subtraction
        // cannot wrap.
        size_t cells_size = static_cast<size_t>(rows()) * static_cast<size_t>(columns()) * 2;
        return present() && offset <= cells_size && size <= cells_size - offset;
    }

private:
    std::string path_;
    std::string problem_;
    int fd_ = -1;
    std::array<uint8_t, header_size> header_{};
};

}  // namespace

// The display device is asked before the terminal's window size. When the answer is false, block
// is left as it was.
bool PosixServices::display_mode(int handle, DisplayModeBlock& block) {
    if (handle != standard_output_handle) return false;
    DisplayDevice display;
    if (display.present()) {
        block.character_rows = static_cast<uint16_t>(display.rows());
        block.character_columns = static_cast<uint16_t>(display.columns());
        return true;
    }
    winsize size{};
    // A terminal that does not know its size reports zero rows, which counts as no answer.
    if (!::isatty(STDOUT_FILENO) || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 ||
        size.ws_row == 0) {
        return false;
    }
    block.character_rows = size.ws_row;
    block.character_columns = size.ws_col;
    return true;
}

int PosixServices::video_mode() {
    DisplayDevice display;
    if (!display.present()) {
        // The subject is empty because the problem text already names the path where there is one;
        // explain_failure() then tells the reason alone.
        note_failure("", display.problem());
        return video_mode_monochrome;
    }
    if (display.columns() == colour_text_columns) return video_mode_colour_text;
    // Noted before the 40-column case is told apart, so mode 1 leaves a reason behind just as mode
    // 7 does.
    note_failure(display.path(),
                 "the display has " + std::to_string(display.columns()) + " columns, not 80");
    if (display.columns() == colour_40_columns) return video_mode_colour_40;
    return video_mode_monochrome;
}

bool PosixServices::console_driver_installed() {
    DisplayDevice display;
    if (!display.present()) note_failure("", display.problem());
    return display.present();
}

bool PosixServices::read_screen(size_t offset, std::span<uint8_t> bytes) {
    DisplayDevice display;
    // Also false when there is no device, so one test covers both failures and the message tells
    // them apart.
    if (!display.holds(offset, bytes.size())) {
        note_failure(display.path(),
                     display.present() ? "the display is smaller than asked" : display.problem());
        return false;
    }
    // Offset counts from the first cell, past the header: on 80 columns the second row starts at
    // offset 160, byte 164 of the file.
    if (posix::pread_all(display.fd(), bytes.data(), bytes.size(), header_size + offset)) {
        return true;
    }
    note_error(display.path(), errno);
    return false;
}

bool PosixServices::write_screen(size_t offset, std::span<const uint8_t> bytes) {
    DisplayDevice display;
    if (!display.holds(offset, bytes.size())) {
        note_failure(display.path(),
                     display.present() ? "the display is smaller than asked" : display.problem());
        return false;
    }
    if (posix::pwrite_all(display.fd(), bytes.data(), bytes.size(), header_size + offset)) {
        return true;
    }
    note_error(display.path(), errno);
    return false;
}

// Without a display the answer is a default position, and no failure is noted.
CursorPosition PosixServices::cursor() {
    DisplayDevice display;
    return display.present() ? display.cursor() : CursorPosition{};
}

void PosixServices::place_cursor(CursorPosition position) {
    // Each coordinate has one header byte; a larger value would be cut by the casts below and put
    // the cursor elsewhere. The display's own size is not consulted.
    if (position.row < 0 || position.row > 255 || position.column < 0 || position.column > 255) {
        return;
    }
    DisplayDevice display;
    if (!display.present()) return;
    // Column before row, as the header has them: row 5, column 10 is written as 10, 5 at bytes 2
    // and 3.
    std::array<uint8_t, 2> bytes{static_cast<uint8_t>(position.column),
                                 static_cast<uint8_t>(position.row)};
    posix::pwrite_all(display.fd(), bytes.data(), bytes.size(), cursor_offset);
}

}  // namespace dos
