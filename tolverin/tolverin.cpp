// SPDX-License-Identifier: BSD-2-Clause
// TOLVERIN copies the colour text screen (each cell's character and attribute, then the cursor
// row and column) into its screen file on drive C: (or where the host keeps a user's own
// files), or copies that file back and deletes it. It writes nothing to the console to repaint
// the screen: the cells go straight to screen memory.
#include "tolverin.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolverin {

namespace {

constexpr const char* screen_file = "C:\\TOLVERIN.TMP";
// 80 cells of character and attribute; the width is fixed by video mode 3, not asked.
constexpr size_t bytes_per_row = 160;
constexpr size_t cursor_bytes = 2;
// Bit 7 of the mode only says that the display memory was not cleared.
constexpr int video_mode_mask = 0x7F;
constexpr uint16_t display_mode_block_length = 14;

int show_help(dos::Services& services) {
    const std::string save_line =
        std::string("  If parameter begins with S(s), will save screen to file ") + screen_file;
    const std::array<std::string_view, 12> help_lines = {
        "TOLVERIN - Simple Screen Saver/Restorer",
        "",
        "  Call: TOLVERIN [S|R]          [Requires ANSI.SYS and standard video mode 3]",
        "",
        save_line,
        "  If parameter begins with R(r), will restore screen from file & delete it.",
        "",
        "  Could be used before and after a program that does not save the screen:",
        "",
        "       TOLVERIN S             \\",
        "       PLORBINE.EXE %1 %2 %3   > would go in a .BAT file",
        "       TOLVERIN R             /",
    };
    bool written = true;
    for (std::string_view line : help_lines) {
        written = services.standard_output().write(line) && written;
        written = services.standard_output().put('\n') && written;
    }
    return written ? 0 : 1;
}

// Every failure of the run ends it with status 1 after its one message and the host's reason.
int fail(dos::Services& services, std::string_view message) {
    services.standard_output().write(message);
    services.explain_failure();
    return 1;
}

// Made when it is said, not before main(): memory running out while the program loads would
// otherwise end it before it can say so.
std::string could_not_open() {
    return std::string("\n Could not open file ") + screen_file;
}

// Bytes of screen memory the current display holds; 0 rows when the query does not answer.
// Counted wide: a console may have up to 255 rows, more than a signed 16-bit count can take.
size_t screen_bytes(dos::Services& services) {
    dos::DisplayModeBlock block;
    block.level = 0;
    block.length = display_mode_block_length;
    services.display_mode(dos::standard_output_handle, block);
    return block.character_rows * bytes_per_row;
}

int save_screen(dos::Services& services, size_t byte_count, std::string_view mode) {
    // A screen holds whatever was on it: its file is the user's alone.
    const std::string place = services.own_file_place(screen_file);
    std::unique_ptr<dos::Stream> file = services.create_private_file(place, mode);
    if (!file) return fail(services, could_not_open());
    std::vector<uint8_t> cells(byte_count);
    if (byte_count > 0 && !services.read_screen(0, cells)) {
        file->close();
        services.remove(place);
        return fail(services, "\n Could not read the screen");
    }
    dos::CursorPosition cursor = services.cursor();
    // An empty screen (no rows) has no cell data at all, not even a valid address.
    bool written = cells.empty() || file->write(std::string_view(
                                        reinterpret_cast<const char*>(cells.data()), cells.size()));
    written = file->put(static_cast<uint8_t>(cursor.row)) && written;
    written = file->put(static_cast<uint8_t>(cursor.column)) && written;
    written = file->close() && written;
    if (!written) {
        // A cut-short file would later restore a garbled screen.
        services.remove(place);
        return fail(services, std::string("\n Could not write file ") + screen_file);
    }
    return 0;
}

int restore_screen(dos::Services& services, size_t byte_count, std::string_view mode) {
    const std::string place = services.own_file_place(screen_file);
    std::unique_ptr<dos::Stream> file = services.open(place, mode);
    if (!file) {
        // No file is the normal case for a batch file run twice: silent success. A file that
        // is there but cannot be opened is a screen that is not coming back.
        if (services.find_files(place).empty()) return 0;
        return fail(services, could_not_open());
    }
    size_t file_size = byte_count + cursor_bytes;
    std::vector<uint8_t> saved;
    saved.reserve(file_size + 1);
    // One byte beyond the expected size is enough to tell that the file does not fit.
    for (int byte = 0; saved.size() <= file_size && (byte = file->get()) >= 0;) {
        saved.push_back(static_cast<uint8_t>(byte));
    }
    bool read_failed = file->read_failed();
    file->close();
    if (read_failed) return fail(services, could_not_open());
    if (saved.size() != file_size) {
        return fail(services,
                    std::string("\n Screen file ") + screen_file + " does not fit this screen");
    }
    if (byte_count > 0 && !services.write_screen(0, std::span(saved.data(), byte_count))) {
        // The file stays, so that the restore can be tried again.
        return fail(services, "\n Could not write the screen");
    }
    services.place_cursor({saved[byte_count], saved[byte_count + 1]});
    services.remove(place);
    return 0;
}

}  // namespace

int run(dos::Services& services, std::span<const std::string> arguments) {
    char option_letter = 0;
    if (!arguments.empty() && !arguments[0].empty()) option_letter = dos::fold(arguments[0][0]);
    std::string mode = "wb+";
    if (option_letter == 'R') {
        mode[0] = 'r';
    } else if (option_letter != 'S') {
        return show_help(services);
    }
    if ((services.video_mode() & video_mode_mask) != dos::video_mode_colour_text) {
        return fail(services, "\n*** Incompatible video mode; must be 3. ***");
    }
    if (!services.console_driver_installed()) return fail(services, "*** ANSI.SYS required! ***");
    size_t byte_count = screen_bytes(services);
    if (option_letter == 'S') return save_screen(services, byte_count, mode);
    return restore_screen(services, byte_count, mode);
}

}  // namespace tolverin
