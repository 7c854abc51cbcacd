// SPDX-License-Identifier: BSD-2-Clause
// The sorted work file read ahead on a thread of its own: the lines, the end and the read errors
// are the lines' own stream's, and the thread reads no further than the first 1Ah nor more than
// its window ahead of the lines.
#include <gtest/gtest.h>

#if KORVEL_READ_AHEAD

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_machine.h"
#include "line_reader.h"
#include "read_ahead.h"

namespace {

using testing_support::fake_block_size;
using testing_support::FakeMachine;

// The bytes of a file, failing from error_at on; the furthest byte read is noted for the test.
class WatchedFile : public testing_support::StringReader {
public:
    WatchedFile(const std::string& bytes, size_t error_at, std::atomic<size_t>& furthest)
        : StringReader(bytes, error_at), furthest_(furthest) {}
    long read(uint8_t* data, size_t size) override {
        long taken = StringReader::read(data, size);
        if (position() > furthest_) furthest_ = position();
        return taken;
    }

private:
    std::atomic<size_t>& furthest_;
};

// Opens the one file for the lines first, then for the reading ahead, whose reads it watches.
class WatchedMachine : public FakeMachine {
public:
    WatchedMachine(std::string bytes, size_t error_at)
        : bytes_(std::move(bytes)), error_at_(error_at) {
        files[key("KORVEL.WK2")].data = bytes_;
    }
    std::unique_ptr<dos::Stream> open(std::string_view, std::string_view) override {
        dos::OpenMode binary;
        dos::parse_open_mode("rb", binary);
        ++opened;
        return std::make_unique<dos::Stream>(
            std::make_unique<WatchedFile>(bytes_, error_at_, opened == 1 ? lines_read : read_ahead),
            binary, fake_block_size);
    }
    int opened = 0;
    std::atomic<size_t> lines_read{0};
    std::atomic<size_t> read_ahead{0};

private:
    std::string bytes_;
    size_t error_at_;
};

struct LinesRead {
    std::vector<std::string> lines;
    bool read_failed = false;
};

// The lines of the bytes, read ahead or not, with a window of the given blocks.
LinesRead read_lines(const std::string& bytes, size_t error_at, bool ahead, uint64_t blocks) {
    WatchedMachine machine(bytes, error_at);
    std::unique_ptr<dos::Stream> in = machine.open("KORVEL.WK2", "rb");
    korvel::ReadAhead reading(blocks * fake_block_size, fake_block_size);
    korvel::LineReader reader;
    if (ahead) {
        EXPECT_TRUE(reading.start(machine, "KORVEL.WK2"));
        reader.ahead = &reading;
    }
    LinesRead read;
    std::string_view line;
    while (korvel::read_text_line(*in, reader, line)) read.lines.emplace_back(line);
    read.read_failed = in->read_failed();
    return read;
}

// Lines of every length up to 90 bytes, CR LF ended, to the given size.
std::string work_file(size_t size) {
    std::string bytes;
    for (size_t k = 0; bytes.size() < size; ++k) {
        bytes += std::string(k % 90, static_cast<char>('a' + k % 26)) + "\r\n";
    }
    bytes.resize(size);
    return bytes;
}

// Whether the condition holds within two seconds, for a thread on a busy machine.
template <typename Condition>
bool eventually(const Condition& condition) {
    for (int tries = 0; tries < 200 && !condition(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

TEST(ReadAhead, TheLinesEndAndReadErrorsAreTheLinesStreams) {
    const size_t size = 9 * fake_block_size + 77;
    std::string with_end_mark = work_file(size);
    with_end_mark[4 * fake_block_size + 5] = '\x1A';
    struct Case {
        const char* name;
        std::string bytes;
        size_t error_at;
        uint64_t window_blocks;
    };
    const Case cases[] = {
        {"to the end", work_file(size), SIZE_MAX, 3},
        {"a window past the end", work_file(size), SIZE_MAX, 40},
        {"an empty file", "", SIZE_MAX, 3},
        {"ended by 1Ah", with_end_mark, SIZE_MAX, 3},
        {"a read error at a line", work_file(size), 6 * fake_block_size + 1000, 3},
        {"a read error at the start", work_file(size), 0, 3},
        {"a read error past the 1Ah, never met", with_end_mark, 7 * fake_block_size, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LinesRead plain = read_lines(test.bytes, test.error_at, false, test.window_blocks);
        LinesRead ahead = read_lines(test.bytes, test.error_at, true, test.window_blocks);
        EXPECT_EQ(ahead.lines, plain.lines);
        EXPECT_EQ(ahead.read_failed, plain.read_failed);
    }
}

TEST(ReadAhead, ReadsNoFurtherThanTheFirst1AhNorAWindowAheadOfTheLines) {
    std::string bytes = work_file(40 * fake_block_size);
    bytes[30 * fake_block_size + 9] = '\x1A';
    WatchedMachine machine(bytes, SIZE_MAX);
    std::unique_ptr<dos::Stream> in = machine.open("KORVEL.WK2", "rb");
    const uint64_t window = 4 * fake_block_size;
    korvel::ReadAhead reading(window, fake_block_size);
    korvel::LineReader reader;
    ASSERT_TRUE(reading.start(machine, "KORVEL.WK2"));
    reader.ahead = &reading;
    std::string_view line;
    for (int pause = 0; pause < 6; ++pause) {
        // A while for the thread to run as far ahead as it may, then lines for 2.5 blocks.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_LE(machine.read_ahead.load(), machine.lines_read.load() + window + fake_block_size)
            << "pause " << pause;
        size_t until = machine.lines_read.load() + 5 * fake_block_size / 2;
        while (machine.lines_read.load() < until) ASSERT_TRUE(read_text_line(*in, reader, line));
    }
    EXPECT_TRUE(eventually([&] { return machine.read_ahead.load() > machine.lines_read.load(); }));
    while (read_text_line(*in, reader, line)) {
    }
    // The lines end at the 1Ah without stopping the thread, which stops there by itself.
    EXPECT_TRUE(eventually([&] { return machine.read_ahead.load() >= 31 * fake_block_size; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(machine.read_ahead.load(), 31 * fake_block_size);
    EXPECT_EQ(machine.lines_read.load(), 31 * fake_block_size);
}

TEST(ReadAhead, APipeOrADeviceIsNotReadTwice) {
    WatchedMachine machine(work_file(3 * fake_block_size), SIZE_MAX);
    machine.files[machine.key("KORVEL.WK2")].attribute = dos::attribute_system;
    korvel::ReadAhead reading;
    EXPECT_FALSE(reading.start(machine, "KORVEL.WK2"));
    EXPECT_EQ(machine.opened, 0);
}

}  // namespace

#endif
