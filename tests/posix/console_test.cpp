// SPDX-License-Identifier: BSD-2-Clause
// The key read without echo, the display-mode query, and the video services over a file in
// the vcsa layout named by DOSVIDEO.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_machine.h"
#include "host_fixture.h"
#include "redirect.h"

namespace {

using testing_support::read_file;

// Each test arranges one end of the host, such as standard input on a pipe or pseudo-terminal,
// standard output on a file, or DOSVIDEO naming a display file, then calls the services and
// compares their answers with what was put there. Results are mostly gathered while a redirect is
// active and checked afterwards. The display tests share a file of four header bytes and two bytes
// per cell; the services read and change that file in place, so it can be compared byte for byte
// at the end.
class Console : public host_test::HostTest {};

TEST_F(Console, KeysComeByteByByteAndEndOfInputAtOnce) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // The length is given because the third byte is a NUL. Closing the write end afterwards is
    // what turns the fourth read into end of input instead of a wait.
    ASSERT_EQ(::write(pipe_ends[1], "a\xff\0", 3), 3);
    ::close(pipe_ends[1]);
    int output_file = ::open(at("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<int> keys;
    std::string output_at_first_key;
    {
        host_test::Redirect input(STDIN_FILENO, pipe_ends[0]);
        host_test::Redirect output(STDOUT_FILENO, output_file);
        dos::PosixServices redirected("/nonexistent/program");
        redirected.standard_output().write("<More>");
        keys.push_back(redirected.read_key());
        // Read straight after the first key: the prompt must have reached the file by the time
        // read_key returns, though nothing here flushes it.
        output_at_first_key = read_file(at("output"));
        for (int more = 0; more < 4; ++more) keys.push_back(redirected.read_key());
    }
    ::close(pipe_ends[0]);
    ::close(output_file);
    // The byte 0xFF has to come back as 255, distinct from the -1 that marks end of input, and end
    // of input must repeat on a further call.
    EXPECT_EQ(keys, (std::vector<int>{'a', 0xFF, 0, -1, -1}));
    EXPECT_EQ(output_at_first_key, "<More>");

    int closed = ::open("/dev/null", O_RDONLY);
    host_test::Redirect input(STDIN_FILENO, closed);
    ::close(closed);
    EXPECT_EQ(services.read_key(), -1);
}

TEST_F(Console, ATerminalGivesOneKeyWithoutEchoAndIsRestored) {
    host_test::Terminal terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal";
    termios before;
    ASSERT_EQ(::tcgetattr(terminal.slave, &before), 0);
    // Without line mode and echo at the start, the later checks that both were switched off and
    // put back would prove nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);
    ASSERT_TRUE(before.c_lflag & ECHO);

    // Types one key once the terminal has left line mode; a line end after a while, so that
    // a terminal left in line mode fails the test instead of hanging it.
    std::atomic<bool> saw_raw{false};
    std::thread typist([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        termios now;
        while (std::chrono::steady_clock::now() < deadline) {
            // Both bits must be clear; a terminal with only one of them switched off does not
            // count as ready for the key.
            if (::tcgetattr(terminal.slave, &now) == 0 && !(now.c_lflag & (ICANON | ECHO))) {
                saw_raw = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // In line mode a read returns only after a line end, so the two-byte form releases a
        // read_key that never changed the mode; saw_raw then stays false and fails the test.
        EXPECT_GT(::write(terminal.master, saw_raw ? "k" : "k\n", saw_raw ? 1 : 2), 0);
    });
    int key;
    {
        host_test::Redirect input(STDIN_FILENO, terminal.slave);
        key = services.read_key();
    }
    // The join comes before the next ASSERT, which may return from the test: destroying a thread
    // that is still joinable ends the whole process.
    typist.join();
    termios after;
    ASSERT_EQ(::tcgetattr(terminal.slave, &after), 0);
    EXPECT_TRUE(saw_raw);
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(terminal.shown(100), "");  // no echo
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // VMIN is compared as well as the flags, since reading single keys outside line mode depends
    // on it and a change would outlast the call.
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

// A display file: rows, columns, cursor column, cursor row, then the cells.
std::string display_file(int rows, int columns, int cursor_column, int cursor_row) {
    // A width of 132 does not fit a signed char, hence the casts; the reader has to take each
    // header byte as unsigned.
    std::string bytes{static_cast<char>(rows), static_cast<char>(columns),
                      static_cast<char>(cursor_column), static_cast<char>(cursor_row)};
    // The step of 7 has no factor in common with 256, so the bytes take 256 different values
    // before repeating and a read at a slightly wrong offset shows.
    for (int index = 0; index < rows * columns * 2; ++index) bytes += static_cast<char>(index * 7);
    return bytes;
}

TEST_F(Console, DisplayDeviceFromDosvideo) {
    const std::string original = display_file(25, 80, 7, 3);
    make("screen", original);
    set("DOSVIDEO", at("screen"));
    dos::DisplayModeBlock block;
    EXPECT_TRUE(services.display_mode(dos::standard_output_handle, block));
    EXPECT_EQ(block.character_rows, 25);
    EXPECT_EQ(block.length, 14);
    EXPECT_EQ(services.video_mode(), dos::video_mode_colour_text);
    EXPECT_TRUE(services.console_driver_installed());
    EXPECT_EQ(services.cursor().row, 3);
    EXPECT_EQ(services.cursor().column, 7);

    // 25 rows of 80 cells at two bytes each make 4000 bytes.
    std::vector<uint8_t> cells(4000);
    EXPECT_TRUE(services.read_screen(0, cells));
    EXPECT_TRUE(std::string(cells.begin(), cells.end()) == original.substr(4));
    std::vector<uint8_t> last(2);
    EXPECT_TRUE(services.read_screen(3998, last));
    // Byte 3999 holds 27993 modulo 256, which is 89.
    EXPECT_EQ(last[1], static_cast<uint8_t>(3999 * 7));
    // Two bytes from 3999 would end at 4001, one past the cells. With SIZE_MAX, offset plus length
    // wraps round to 1, so a bounds check by plain addition would let it through.
    EXPECT_FALSE(services.read_screen(3999, last));
    EXPECT_FALSE(services.read_screen(SIZE_MAX, last));
    // An empty read is allowed exactly at the end, but not beyond it, even though it would touch
    // no byte.
    EXPECT_TRUE(services.read_screen(4000, std::span<uint8_t>()));
    EXPECT_FALSE(services.read_screen(4001, std::span<uint8_t>()));

    const uint8_t written[] = {'H', 0x1F, 'i', 0x1F};
    EXPECT_TRUE(services.write_screen(10, written));
    // Four bytes from 3998 would end at 4002. The write is refused whole; the file comparison
    // below shows that not even the two bytes that fit were stored.
    EXPECT_FALSE(services.write_screen(3998, written));
    services.place_cursor({24, 79});
    services.place_cursor({-1, 300});  // ignored
    std::string expected = original;
    // Cell offset 10 lies at file offset 14, after the four header bytes. The header keeps the
    // cursor column before the row, the reverse of the order in CursorPosition.
    expected.replace(14, 4, reinterpret_cast<const char*>(written), 4);
    expected[2] = 79;
    expected[3] = 24;
    EXPECT_TRUE(read_file(at("screen")) == expected);
    EXPECT_EQ(services.cursor().row, 24);
    EXPECT_EQ(services.cursor().column, 79);
}

TEST_F(Console, OtherWidthsAreNotModeThree) {
    for (int columns : {40, 132}) {
        make("screen", display_file(25, columns, 0, 0));
        set("DOSVIDEO", at("screen"));
        // The mask drops the top bit, so colour text mode with that bit set would be caught too.
        EXPECT_NE(services.video_mode() & 0x7F, dos::video_mode_colour_text) << columns;
        EXPECT_TRUE(services.console_driver_installed());
    }
}

TEST_F(Console, NoDisplayDevice) {
    make("short", std::string("\x19", 1));
    int output_file = ::open(at("output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With a plain file on standard output, display_mode cannot fall back on a terminal's window
    // size.
    host_test::Redirect output(STDOUT_FILENO, output_file);
    ::close(output_file);
    // In turn: an empty value, a missing file, a file of one byte that ends inside the header, and
    // a directory.
    for (std::string named : {std::string(), at("missing"), at("short"), root()}) {
        set("DOSVIDEO", named);
        dos::DisplayModeBlock block;
        // A value no display here has, to show that a failed query leaves the caller's block
        // alone.
        block.character_rows = 7;
        bool answered = services.display_mode(dos::standard_output_handle, block);
        std::vector<uint8_t> cells(2);
        bool read = services.read_screen(0, cells);
        services.place_cursor({1, 1});
        int mode = services.video_mode();
        bool driver = services.console_driver_installed();
        dos::CursorPosition cursor = services.cursor();
        // Standard output is a file here, so no failure message can go through it yet.
        EXPECT_FALSE(answered) << named;
        EXPECT_EQ(block.character_rows, 7) << named;
        EXPECT_FALSE(read) << named;
        EXPECT_NE(mode, dos::video_mode_colour_text) << named;
        EXPECT_FALSE(driver) << named;
        EXPECT_EQ(cursor.row + cursor.column, 0) << named;
    }
}

TEST_F(Console, DisplayModeFromTheTerminalOnStandardOutput) {
    host_test::Terminal terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal";
    winsize size{};
    size.ws_row = 43;
    size.ws_col = 100;
    ASSERT_EQ(::ioctl(terminal.slave, TIOCSWINSZ, &size), 0);
    set("DOSVIDEO", "");
    dos::DisplayModeBlock block;
    bool answered;
    {
        // With DOSVIDEO empty, the row count has to come from the window size set on this
        // terminal.
        host_test::Redirect output(STDOUT_FILENO, terminal.slave);
        answered = services.display_mode(dos::standard_output_handle, block);
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(block.character_rows, 43);
}

}  // namespace
