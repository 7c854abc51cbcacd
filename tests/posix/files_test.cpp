// SPDX-License-Identifier: BSD-2-Clause
// Streams over real files in both modes, opening rules, delete and same-file, and standard
// output: shown at once on a terminal, its write errors reported at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "fake_machine.h"
#include "host_fixture.h"
#include "host_services.h"
#include "redirect.h"

namespace {

using testing_support::read_file;

// The tests write bytes to real files under a temporary directory mapped as drive D:, open them
// through the services by DOS path, and compare what the streams deliver or leave on disk. Text
// mode is checked against binary mode, and the block size is used to put line ends across buffer
// boundaries. Output is buffered, so tests close or finish before they look at the result, except
// on a terminal, where it must show without that.
class Files : public host_test::HostTest {
protected:
    void SetUp() override { set("DOSDRIVE_D", root()); }

    // Everything a stream opened on path in mode gives through get().
    std::string read_all(const std::string& path, const char* mode) {
        // The two bracketed texts stand for a refused open and a read error, so a failure shows up
        // as a mismatch in the caller's comparison instead of passing for an empty file.
        std::unique_ptr<dos::Stream> stream = services.open(path, mode);
        if (!stream) return "(no stream)";
        std::string text;
        for (int c = stream->get(); c >= 0; c = stream->get()) text += static_cast<char>(c);
        // A negative get() ends the loop, and read_failed() then tells an error from a normal end.
        return stream->read_failed() ? "(read failed)" : text;
    }
};

TEST_F(Files, TextModeReadsDropCrAndStopAtEndOfFileMark) {
    // One byte short of a block, so that a CR added to it is the last byte of the first block and
    // the LF after it starts the second.
    const std::string block_minus_one(dos::stream_block_size - 1, 'x');
    const std::string block(dos::stream_block_size, 'x');
    // Text mode drops each CR, whether or not an LF follows, and ends at the first 0x1A. In the
    // last case the whole second block is CRs and yields nothing, so get() must go on to the third
    // block to find the LF and not take the empty result for the end.
    const std::pair<std::string, std::string> cases[] = {
        {"one\r\ntwo\r\n", "one\ntwo\n"},
        {"lone\rcr\r", "lonecr"},
        {"a\r\r\nb\n", "a\nb\n"},
        {"stop\x1Ahere\r\n", "stop"},
        {"\x1A", ""},
        {"", ""},
        {block_minus_one + "\r\ny", block_minus_one + "\ny"},
        {block + "\r\n\x1A" + "z", block + "\n"},
        {block_minus_one + "\r" + std::string(dos::stream_block_size, '\r') + "\n",
         block_minus_one + "\n"},
    };
    for (const auto& [on_disk, expected] : cases) {
        make("text.txt", on_disk);
        std::string text = read_all("D:\\TEXT.TXT", "r");
        EXPECT_EQ(text.size(), expected.size());
        EXPECT_BYTES(text, expected) << "text of " << on_disk.size() << " bytes";
        // The same file in binary gives back each CR, the 0x1A and what follows it.
        EXPECT_BYTES(read_all("D:\\text.txt", "rb"), on_disk);
    }
}

TEST_F(Files, BlocksGoOnWhereBytesLeftOff) {
    std::string on_disk;
    // Running numbers make a lost, repeated or misplaced stretch visible, and the size reaches
    // past two full blocks.
    for (size_t i = 0; on_disk.size() < 2 * dos::stream_block_size + 100; ++i) {
        on_disk += std::to_string(i) + "\r\n";
    }
    make("blocks.txt", on_disk);
    std::unique_ptr<dos::Stream> stream = services.open("D:\\BLOCKS.TXT", "rb");
    ASSERT_TRUE(stream);
    std::string text;
    // Taking three bytes first leaves a block partly used; read_block must hand out the remainder,
    // not start again or skip ahead.
    for (int count = 0; count < 3; ++count) text += static_cast<char>(stream->get());
    int blocks = 0;
    for (std::span<const uint8_t> block = stream->read_block(); !block.empty();
         block = stream->read_block(), ++blocks) {
        text.append(block.begin(), block.end());
        // One byte is taken between blocks as well, so the following read_block has to begin one
        // byte later.
        if (blocks == 1) text += static_cast<char>(stream->get());
    }
    EXPECT_TRUE(text == on_disk) << text.size() << " bytes of " << on_disk.size();
    EXPECT_GE(blocks, 3);
    EXPECT_EQ(stream->get(), -1);
    EXPECT_FALSE(stream->read_failed());
}

TEST_F(Files, TextModeWritesCrLfAndBinaryPassesEveryByte) {
    std::string every_byte;
    for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
    const std::pair<const char*, std::string> cases[] = {
        {"w", "a\r\nb\r\r\n\x1A\r\n"},
        {"wb", "a\nb\r\n\x1A\n"},
    };
    for (const auto& [mode, expected] : cases) {
        std::unique_ptr<dos::Stream> stream = services.open("D:\\out.txt", mode);
        ASSERT_TRUE(stream) << mode;
        // In text mode each LF gains a CR, even one that already follows a CR: the separate puts
        // of CR and LF come out as CR CR LF. The 0x1A is written as it is.
        EXPECT_TRUE(stream->write("a\nb"));
        EXPECT_TRUE(stream->put('\r') && stream->put('\n'));
        EXPECT_TRUE(stream->print("%c%c", 0x1A, '\n'));
        EXPECT_TRUE(stream->close());
        EXPECT_BYTES(read_file(at("out.txt")), expected) << mode;
    }
    std::unique_ptr<dos::Stream> stream = services.open("D:\\bytes.bin", "wb");
    ASSERT_TRUE(stream);
    // All 256 values pass through, NUL included, since the string carries its own length.
    EXPECT_TRUE(stream->write(every_byte) && stream->close());
    EXPECT_EQ(read_all("D:\\bytes.bin", "rb"), every_byte);
}

TEST_F(Files, CreatingKeepsTheGivenSpellingAndTruncatesAnyOther) {
    make("Src/Main.c", "old contents");
    // The first path matches Src/Main.c in other case and must reuse that file; the second has no
    // match, so only its directory takes the host spelling.
    for (const char* path : {"D:\\SRC\\MAIN.C", "D:\\src\\NewName.Txt"}) {
        std::unique_ptr<dos::Stream> stream = services.open(path, "w");
        ASSERT_TRUE(stream) << path;
        EXPECT_TRUE(stream->write("new") && stream->close());
    }
    EXPECT_EQ(testing_support::list_directory(at("Src")),
              (std::vector<std::string>{"Main.c", "NewName.Txt"}));
    // The new text is shorter than the old, so a file that was not truncated would still end in
    // old bytes.
    EXPECT_EQ(read_file(at("Src/Main.c")), "new");
    struct stat info;
    ASSERT_EQ(::stat(at("Src/NewName.Txt").c_str(), &info), 0);
    // The mask can only be read by setting it, hence the second call that puts it back. With a
    // mask of 022 the new file has mode 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(Files, WhatCannotBeOpenedGivesNoStream) {
    make("dir/file.c", "x");
    // A plain blocking open of a FIFO waits for a partner at the other end, so a service that did
    // not refuse it would hang the test.
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    // Besides missing files, directories and the FIFO, this covers unknown and empty modes, a
    // drive without a mapping, an empty path, and a file used as a directory.
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\missing.c", "r"},
        {"D:\\missing.c", "rb+"},
        {"D:\\dir", "r"},
        {"D:\\dir", "w"},
        {"D:\\dir", "wb+"},
        {"D:\\fifo", "r"},
        {"D:\\fifo", "w"},
        {"D:\\dir\\file.c", "x"},
        {"D:\\dir\\file.c", ""},
        {"Q:\\file.c", "w"},
        {"", "w"},
        {"D:\\dir\\file.c\\x", "w"},
    };
    for (const auto& [path, mode] : cases) {
        EXPECT_EQ(services.open(path, mode), nullptr) << path << " mode " << mode;
    }
    // The file still holds its byte after the refused opens, and "rb+" opens it without
    // truncating.
    EXPECT_EQ(read_all("d:/DIR/FILE.C", "rb+"), "x");
}

TEST_F(Files, AStreamBesideReadsInBinaryAndLeavesNoReasonToTell) {
    // The literal is split because a c straight after \x1a would be read as part of the hex
    // escape.
    make("file.c",
         "a\r\nb\x1a"
         "c");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    // What standard error is told after a failure, through a file of its own.
    auto told_after = [&](const std::function<void()>& fail) {
        std::string told_path = at("told");
        // Truncated on each call, so the text returned belongs to this failure alone.
        int fd = ::open(told_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        {
            host_test::Redirect error(STDERR_FILENO, fd);
            fail();
            services.explain_failure();
        }
        ::close(fd);
        return read_file(told_path);
    };
    // The ordinary open comes first to show that a failure does leave a message; otherwise the
    // empty texts expected below would prove nothing.
    EXPECT_NE(told_after([&] { EXPECT_EQ(services.open("D:\\missing.c", "rb"), nullptr); }), "");
    for (const char* path : {"D:\\missing.c", "D:\\fifo", "D:\\", "Q:\\file.c"}) {
        EXPECT_EQ(told_after([&] { EXPECT_EQ(services.open_beside(path), nullptr) << path; }), "")
            << path;
    }
    std::unique_ptr<dos::Stream> beside = services.open_beside("d:/FILE.C");
    ASSERT_NE(beside, nullptr);
    std::string text;
    for (int c = beside->get(); c >= 0; c = beside->get()) text += static_cast<char>(c);
    EXPECT_EQ(text,
              "a\r\nb\x1a"
              "c");
}

TEST_F(Files, AFullDeviceIsAWriteError) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // Drive C: has no mapping here and so stands for the host root, which makes this /dev/full.
    std::unique_ptr<dos::Stream> stream = services.open("C:\\dev\\full", "wb");
    ASSERT_TRUE(stream);
    // The result is not checked, because a few bytes may simply wait in the buffer. The device
    // refuses them at the flush, and the error must still be reported by close and remain readable
    // after it.
    stream->write("lost");
    EXPECT_FALSE(stream->flush());
    EXPECT_FALSE(stream->close());
    EXPECT_TRUE(stream->write_failed());
}

TEST_F(Files, WritesAfterCloseFailWithoutOverrunningTheBuffer) {
    std::unique_ptr<dos::Stream> stream = services.open("D:\\out.bin", "wb");
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->write("kept") && stream->close());
    bool any_accepted = false;
    // More bytes than a block holds: if a closed stream went on storing them, it would run past
    // its buffer.
    for (size_t count = 0; count < dos::stream_block_size + 10; ++count) {
        // put stands first so that it runs on each pass; the other way round, one accepted byte
        // would stop the remaining calls.
        any_accepted = stream->put('x') || any_accepted;
    }
    EXPECT_FALSE(any_accepted);
    EXPECT_FALSE(stream->write(std::string(10, 'y')));
    EXPECT_EQ(read_file(at("out.bin")), "kept");
}

TEST_F(Files, RemoveAndSameFile) {
    make("Src/Main.c", "m");
    make("Src/other.c", "o");
    ASSERT_EQ(::link(at("Src/Main.c").c_str(), at("hard.c").c_str()), 0);
    ASSERT_EQ(::symlink("Src/Main.c", at("soft.c").c_str()), 0);
    // Identity goes by the file reached, not by spelling: other case, a hard link and a symbolic
    // link all count as the same.
    EXPECT_TRUE(services.same_file("D:\\src\\main.c", "d:/SRC/Main.c"));
    EXPECT_TRUE(services.same_file("D:\\SRC\\MAIN.C", "D:\\HARD.C"));
    EXPECT_TRUE(services.same_file("D:\\soft.c", "D:\\hard.c"));
    EXPECT_FALSE(services.same_file("D:\\src\\main.c", "D:\\src\\other.c"));
    // A file that does not exist is not even the same as itself.
    EXPECT_FALSE(services.same_file("D:\\missing.c", "D:\\missing.c"));

    EXPECT_TRUE(services.remove("D:\\SRC\\OTHER.C"));
    EXPECT_FALSE(testing_support::file_exists(at("Src/other.c")));
    // The second removal finds nothing and has to fail, as do a directory and an unmapped drive.
    EXPECT_FALSE(services.remove("D:\\SRC\\OTHER.C"));
    EXPECT_FALSE(services.remove("D:\\SRC"));
    EXPECT_FALSE(services.remove("Q:\\SRC\\MAIN.C"));
    EXPECT_TRUE(testing_support::file_exists(at("Src/Main.c")));
}

TEST_F(Files, StandardOutputOnATerminalShowsAtOnce) {
    host_test::Terminal terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal";
    std::string shown;
    {
        host_test::Redirect output(STDOUT_FILENO, terminal.slave);
        // Built inside the redirect, so the object finds the terminal as its standard output.
        dos::PosixServices on_terminal("/nonexistent/program");
        on_terminal.standard_output().write("prompt>");
        shown = terminal.shown();
        // A single byte must appear without a flush too, not only a whole string.
        on_terminal.standard_output().put('!');
        shown += terminal.shown();
    }
    EXPECT_BYTES(shown, "prompt>!");
}

TEST_F(Files, FinishReportsAFailedStandardOutput) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    std::string received;
    int good_status, bad_status, error_status;
    {
        host_test::Redirect output(STDOUT_FILENO, pipe_ends[1]);
        ::close(pipe_ends[1]);
        dos::PosixServices first("/nonexistent/program");
        first.standard_output().write("fine");
        // A status above 255 is capped: 1000 gives 255, where keeping just the low eight bits
        // would give 232.
        good_status = dos::finish(first, 1000);
        char buffer[16];
        // finish must have flushed by now; with the write end still open, a read from an empty
        // pipe would wait for ever.
        ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (got > 0) received.assign(buffer, static_cast<size_t>(got));
        ::close(pipe_ends[0]);  // nobody reads any more: a write is now an error, not a death
        dos::PosixServices second("/nonexistent/program");
        second.standard_output().write("lost");
        // Lost output turns a status of 0 into 1, while the third run shows that a status already
        // telling of failure, 3, is kept.
        bad_status = dos::finish(second, 0);
        dos::PosixServices third("/nonexistent/program");
        third.standard_output().write("lost");
        error_status = dos::finish(third, 3);
    }
    EXPECT_EQ(received, "fine");
    EXPECT_EQ(good_status, 255);
    EXPECT_EQ(bad_status, 1);
    EXPECT_EQ(error_status, 3);
}

}  // namespace
