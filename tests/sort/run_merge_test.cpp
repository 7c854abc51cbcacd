// SPDX-License-Identifier: BSD-2-Clause
// The merge of runs spilled to a temporary file, plain or front-coded, against the same lines
// sorted the plain way: with one worker and several, in each direction and from a column, on
// lines that tie often, with buffers large enough that the merge gives pages of the file back
// while it reads, so that a page given back too early shows as lost bytes. And the writer's pieces
// written from their places, and its buffers handed to the writing thread, against the same bytes
// written the plain way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "block_io.h"
#include "bytes.h"
#include "merge.h"
#include "process.h"
#include "range_merge.h"
#include "run_coding.h"
#include "sort_reference.h"
#include "write_behind.h"

namespace {

using sort_filter::BlockWriter;
using sort_filter::LineOrder;
using sort_filter::TemporaryFile;

struct LineShape {
    unsigned long_lines;  // one line in this many is longer than the read buffers (0: none)
    size_t distinct;      // 0: every line random; else drawn from this many and their variants
};

// Lines of about bytes in all. A pool's lines come back in other case and with the other line
// end, so that many lines agree to their last byte or are equal.
std::string random_lines(size_t bytes, unsigned seed, const LineShape& shape) {
    std::mt19937 random(seed);
    const std::string alphabet = "aAbBcCzZ_ 09";
    auto random_line = [&] {
        size_t length = random() % 70;
        if (shape.long_lines != 0 && random() % shape.long_lines == 0) {
            length = 350'000 + random() % 100'000;
        }
        std::string text;
        for (size_t index = 0; index < length; ++index) {
            text += alphabet[random() % alphabet.size()];
        }
        return text;
    };
    std::vector<std::string> pool;
    for (size_t index = 0; index < shape.distinct; ++index) pool.push_back(random_line());
    std::string text;
    while (text.size() < bytes) {
        std::string line = pool.empty() ? random_line() : pool[random() % pool.size()];
        if (!pool.empty() && !line.empty() && random() % 4 == 0) {
            line.back() = static_cast<char>(line.back() ^ 0x20);
        }
        text += line + (random() % 4 == 0 ? "\r\n" : "\n");
    }
    return text;
}

// The oracle's order; LineOrder counts the key column from 0, the oracle from 1 as /+n does.
std::string sorted(const std::string& text, const LineOrder& order) {
    return sort_reference::sorted(text, order.descending, order.key_column + 1);
}

std::string file_bytes(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0) return "";
    std::string bytes(static_cast<size_t>(status.st_size), '\0');
    if (!sort_filter::pread_all(fd, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), 0)) {
        return "";
    }
    return bytes;
}

bool put_text(int fd, const std::string& text, uint64_t offset) {
    return sort_filter::pwrite_all(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                   offset);
}

blkcnt_t blocks(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 ? status.st_blocks : 0;
}

// Whether the file system of directory takes the space of a file's pages back.
bool makes_holes(const std::string& directory) {
    TemporaryFile file;
    std::string error;
    if (!file.create(directory, error) || !put_text(file.fd(), std::string(1 << 16, 'x'), 0)) {
        return false;
    }
    blkcnt_t before = blocks(file.fd());
    sort_filter::give_back(file.fd(), 0, 1 << 16);
    return blocks(file.fd()) < before;
}

struct MergeCase {
    size_t runs;
    size_t run_bytes;
    unsigned threads;  // 1: merge_runs; more: merge_in_ranges
    size_t memory;
    LineShape shape;
    LineOrder order;
    bool coded = false;  // the runs front-coded, as SORT spills them
};

// Writes the sorted lines of text at offset front-coded; gives the run and its index.
bool put_coded(int fd, const std::string& text, uint64_t offset, sort_filter::Run& run,
               sort_filter::RunIndex& index) {
    std::vector<uint8_t> buffer(1 << 16);
    BlockWriter out(fd, buffer.data(), buffer.size(), "temporary file");
    out.start_at(offset);
    sort_filter::RunEncoder encoder(out, index);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start) + 1;
        if (!encoder.put(bytes + start, end - start)) return false;
        start = end;
    }
    if (!out.flush()) return false;
    encoder.finish();
    run = {offset, out.position() - offset, true, offset};
    return true;
}

TEST(RunMerge, GivesTheOrderOfOneSortWhileGivingPagesBack) {
    // Each reader's buffer is about 300 KB, and its part of a run several times that; lines
    // longer than it are read from the file where they lie.
    const LineOrder plain;
    const LineOrder reversed{0, true};
    const LineOrder from_column{4, false};
    const std::vector<MergeCase> cases = {
        {2, 1'600'000, 1, 640 << 10, {0, 0}, plain},
        {4, 1'500'000, 1, 1200 << 10, {0, 0}, reversed},
        {3, 3'000'000, 1, 1200 << 10, {800, 0}, plain},
        {4, 1'500'000, 1, 1200 << 10, {0, 40}, plain},
        {4, 1'500'000, 1, 1200 << 10, {0, 40}, reversed},
        {4, 1'500'000, 1, 1200 << 10, {0, 40}, from_column},
        {3, 3'000'000, 2, 2 << 20, {0, 0}, plain},
        {5, 2'400'000, 2, 3584 << 10, {0, 300}, reversed},
        {3, 1'500'000, 1, 1200 << 10, {800, 0}, reversed, true},
        {4, 1'000'000, 1, 1200 << 10, {0, 40}, from_column, true},
        {3, 3'000'000, 3, 3 << 20, {400, 0}, plain, true},
        {5, 1'500'000, 2, 3584 << 10, {0, 300}, reversed, true},
        {4, 1'000'000, 4, 4 << 20, {0, 3}, plain, true},
    };
    testing_support::TempDir directory;
    bool holes_possible = makes_holes(directory.path());
    unsigned seed = 0;
    for (const MergeCase& merge : cases) {
        std::string label = std::to_string(merge.runs) + " runs, " + std::to_string(merge.threads) +
                            " workers, " + std::to_string(merge.shape.distinct) +
                            " distinct, column " + std::to_string(merge.order.key_column) +
                            (merge.order.descending ? " reversed" : "") +
                            (merge.coded ? " coded" : "");
        std::string error;
        TemporaryFile spill;
        TemporaryFile merged;
        ASSERT_TRUE(spill.create(directory.path(), error)) << error;
        ASSERT_TRUE(merged.create(directory.path(), error)) << error;
        std::string all;
        std::vector<sort_filter::Run> runs;
        std::vector<sort_filter::RunIndex> indexes;
        uint64_t end = 0;
        for (size_t run = 0; run < merge.runs; ++run) {
            std::string lines = random_lines(merge.run_bytes, ++seed, merge.shape);
            all += lines;
            std::string sorted_run = sorted(lines, merge.order);
            if (merge.coded) {
                sort_filter::Run coded{};
                indexes.emplace_back();
                ASSERT_TRUE(put_coded(spill.fd(), sorted_run, end, coded, indexes.back()));
                runs.push_back(coded);
            } else {
                ASSERT_TRUE(put_text(spill.fd(), sorted_run, end));
                runs.push_back({end, sorted_run.size()});
            }
            end += runs.back().size;
        }
        blkcnt_t spilled_blocks = blocks(spill.fd());
        std::vector<uint8_t> memory(merge.memory);
        const LineOrder& order = merge.order;
        if (merge.threads == 1) {
            std::vector<uint8_t> buffer(1 << 16);
            BlockWriter out(merged.fd(), buffer.data(), buffer.size(), "the output");
            ASSERT_TRUE(sort_filter::merge_runs(spill.fd(), runs, memory, order, out, error) &&
                        out.flush())
                << label << ": " << error;
        } else {
            sort_filter::RangeMerge ranges;
            ranges.run_fd = spill.fd();
            ranges.runs = runs;
            ranges.indexes = indexes;
            ranges.memory = memory;
            ranges.order = order;
            ranges.threads = merge.threads;
            ranges.target_fd = merged.fd();
            ranges.what = "the output";
            uint64_t size = 0;
            ASSERT_TRUE(sort_filter::merge_in_ranges(ranges, size, error))
                << label << ": " << error;
            EXPECT_EQ(size, all.size()) << label;
        }
        // Lines drawn from a few share most of their bytes: their coded runs are too small.
        if (holes_possible && !(merge.coded && merge.shape.distinct != 0)) {
            EXPECT_LT(blocks(spill.fd()), spilled_blocks) << label << ": no page given back";
        }
        std::string got = file_bytes(merged.fd());
        std::string want = sorted(all, order);
        EXPECT_BYTES(got, want) << label;
    }
}

// Many runs drawn from the same lines each have their middle near the middle of all: the
// ranges must still be even, not split where those middles lie.
// A run's coded bytes and index written by the spill writer's two ways: from the counts of the
// marking pass, and with the writer comparing each line with the one before as it writes it.
struct CodedWays {
    std::string marked;
    std::string compared;
    sort_filter::RunIndex marked_index;
    sort_filter::RunIndex compared_index;
};

bool write_both_ways(const std::string& text, const LineOrder& order, const std::string& directory,
                     CodedWays& ways) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    std::vector<sort_filter::SortEntry> entries;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        bool crlf = end > start && text[end - 1] == '\r';
        size_t length = end - start - (crlf ? 1 : 0);
        entries.push_back(sort_filter::make_entry(data, static_cast<uint32_t>(start),
                                                  static_cast<uint32_t>(length), crlf, order));
        start = end + 1;
    }
    sort_filter::sort_run(entries, data, order, 1);
    std::vector<sort_filter::SortEntry> marked = entries;
    sort_filter::mark_shared(marked, data, order.descending, 4);
    auto write = [&](std::span<const sort_filter::SortEntry> run, bool keys_marked,
                     std::string& bytes, sort_filter::RunIndex& index) {
        TemporaryFile file;
        std::string error;
        if (!file.create(directory, error)) return false;
        std::vector<uint8_t> buffer(1 << 12);
        BlockWriter out(file.fd(), buffer.data(), buffer.size(), "temporary file");
        sort_filter::RunEncoder encoder(out, index);
        if (!sort_filter::write_coded_run(run, data, order.descending, keys_marked, out, encoder)) {
            return false;
        }
        bytes = file_bytes(file.fd());
        return true;
    };
    return write(marked, true, ways.marked, ways.marked_index) &&
           write(entries, false, ways.compared, ways.compared_index);
}

TEST(RunCoding, TheWriterFindsTheSharedBytesOfTheMarkingPass) {
    testing_support::TempDir directory;
    struct Case {
        LineShape shape;
        LineOrder order;
    };
    // Ties and lines that differ in case only; lines past the longest held between short ones;
    // each direction and a key from a column.
    const Case cases[] = {
        {{0, 40}, {}}, {{0, 40}, {.descending = true}}, {{0, 0}, {.key_column = 3}},
        {{2, 0}, {}},  {{2, 30}, {.descending = true}},
    };
    unsigned seed = 11;
    for (const Case& test : cases) {
        std::string text =
            random_lines(test.shape.long_lines != 0 ? 2'000'000 : 300'000, ++seed, test.shape);
        CodedWays ways;
        ASSERT_TRUE(write_both_ways(text, test.order, directory.path(), ways));
        std::string label = "seed " + std::to_string(seed);
        ASSERT_BYTES(ways.compared, ways.marked) << label;
        ASSERT_EQ(ways.compared_index.size(), ways.marked_index.size()) << label;
        for (size_t block = 0; block < ways.marked_index.size(); ++block) {
            EXPECT_EQ(ways.compared_index[block].offset, ways.marked_index[block].offset) << label;
            EXPECT_EQ(ways.compared_index[block].line, ways.marked_index[block].line) << label;
        }
        // The coding was tried: the lines that tie share bytes.
        if (test.shape.distinct != 0) {
            EXPECT_LT(ways.marked.size(), text.size()) << label;
        }
    }
}

TEST(RunMerge, CutsManyRunsIntoEvenRanges) {
    testing_support::TempDir directory;
    for (size_t run_count : {size_t{8}, size_t{60}}) {
        std::string error;
        TemporaryFile spill;
        ASSERT_TRUE(spill.create(directory.path(), error)) << error;
        std::vector<sort_filter::Run> runs;
        uint64_t end = 0;
        for (size_t run = 0; run < run_count; ++run) {
            std::string sorted_run = sorted(random_lines(40'000, 100 + run, {0, 0}), LineOrder{});
            ASSERT_TRUE(put_text(spill.fd(), sorted_run, end));
            runs.push_back({end, sorted_run.size()});
            end += sorted_run.size();
        }
        const size_t slices = 8;
        std::vector<uint8_t> scratch(1 << 16);
        std::vector<uint64_t> bounds;
        ASSERT_TRUE(sort_filter::cut_into_ranges(spill.fd(), runs, slices, LineOrder{}, scratch,
                                                 bounds, error))
            << error;
        for (size_t slice = 0; slice < slices; ++slice) {
            uint64_t size = 0;
            for (size_t run = 0; run < run_count; ++run) {
                size += bounds[(slice + 1) * run_count + run] - bounds[slice * run_count + run];
            }
            EXPECT_GT(size * slices * 2, end) << run_count << " runs, range " << slice;
            EXPECT_LT(size * slices, end * 2) << run_count << " runs, range " << slice;
        }
    }
}

// Coded runs whose lower keys share most of their bytes and whose upper keys share none: the
// lower half of each run's lines is a small part of its coded bytes. The ranges must still be
// even in the bytes they merge, which are the decoded ones.
TEST(RunMerge, CutsCodedRunsIntoRangesEvenInTheirDecodedBytes) {
    testing_support::TempDir directory;
    std::string error;
    TemporaryFile spill;
    TemporaryFile merged;
    ASSERT_TRUE(spill.create(directory.path(), error)) << error;
    ASSERT_TRUE(merged.create(directory.path(), error)) << error;
    const size_t run_count = 4;
    std::vector<sort_filter::Run> runs;
    std::vector<sort_filter::RunIndex> indexes;
    std::string all;
    uint64_t end = 0;
    for (size_t run = 0; run < run_count; ++run) {
        std::mt19937 random(static_cast<unsigned>(200 + run));
        std::string lines;
        // About nine decoded bytes to a coded one below, one to one above, each half of the
        // decoded bytes spread over many blocks.
        for (size_t line = 0; line < 20'000; ++line) {
            lines += "A" + std::string(100, '_') + std::to_string(random()) + "\n";
        }
        while (lines.size() < 2 * 20'000 * 112) {
            std::string line = "B";
            for (size_t index = 0; index < 60; ++index) {
                line += static_cast<char>('a' + random() % 26);
            }
            lines += line + "\n";
        }
        all += lines;
        sort_filter::Run coded{};
        indexes.emplace_back();
        ASSERT_TRUE(put_coded(spill.fd(), sorted(lines, LineOrder{}), end, coded, indexes.back()));
        runs.push_back(coded);
        end += coded.size;
    }
    std::vector<uint8_t> memory(4 << 20);
    std::vector<uint64_t> sizes;
    sort_filter::RangeMerge ranges;
    ranges.run_fd = spill.fd();
    ranges.runs = runs;
    ranges.indexes = indexes;
    ranges.memory = memory;
    ranges.threads = 4;
    ranges.target_fd = merged.fd();
    ranges.what = "the output";
    ranges.written = [&](uint64_t, uint64_t size, std::span<uint8_t>) {
        sizes.push_back(size);
        return true;
    };
    uint64_t total = 0;
    ASSERT_TRUE(sort_filter::merge_in_ranges(ranges, total, error)) << error;
    ASSERT_EQ(total, all.size());
    ASSERT_EQ(sizes.size(), size_t{4});
    for (size_t range = 0; range < sizes.size(); ++range) {
        EXPECT_GT(sizes[range] * sizes.size() * 2, total) << "range " << range;
        EXPECT_LT(sizes[range] * sizes.size(), total * 2) << "range " << range;
    }
    EXPECT_BYTES(file_bytes(merged.fd()), sorted(all, LineOrder{}));
}

// Each case is a list of piece sizes, put one after the other.
struct PieceCase {
    const char* name;
    std::vector<size_t> sizes;
    size_t buffer;
};

std::vector<size_t> repeated(size_t size, size_t count) {
    return std::vector<size_t>(count, size);
}

std::vector<size_t> mixed(size_t count) {
    std::vector<size_t> sizes;
    for (size_t index = 0; index < count; ++index) {
        sizes.push_back(index % 3 == 0 ? 4096 + index * 7 % 9000 : index * 13 % 300);
    }
    return sizes;
}

TEST(BlockWriter, PiecesWrittenFromTheirPlacesGiveTheBytesOfCopiedOnes) {
    const std::vector<PieceCase> cases = {
        {"short pieces only", repeated(85, 500), 4096},
        {"one piece just at the size written in place", {4095, 4096, 4097, 1}, 8192},
        {"long pieces only", repeated(100'000, 30), 1 << 20},
        {"long pieces larger than the buffer", repeated(70'000, 10), 65536},
        {"short and long, more than one call takes", mixed(3000), 16384},
        {"nothing", {}, 4096},
    };
    testing_support::TempDir directory;
    for (const PieceCase& piece_case : cases) {
        std::string source;
        for (size_t index = 0; source.size() < 12'000'000 && index < 26; ++index) {
            source += std::string(1'000'000, static_cast<char>('a' + index));
        }
        std::string error;
        TemporaryFile copied;
        TemporaryFile in_place;
        ASSERT_TRUE(copied.create(directory.path(), error)) << error;
        ASSERT_TRUE(in_place.create(directory.path(), error)) << error;
        // Output after what is there already, as a run after the runs before it.
        const uint64_t start = 5;
        ASSERT_TRUE(put_text(copied.fd(), "12345", 0) && put_text(in_place.fd(), "12345", 0));
        std::vector<uint8_t> copy_buffer(piece_case.buffer);
        std::vector<uint8_t> place_buffer(piece_case.buffer);
        BlockWriter plain(copied.fd(), copy_buffer.data(), copy_buffer.size(), "temporary file");
        BlockWriter lasting(in_place.fd(), place_buffer.data(), place_buffer.size(),
                            "temporary file");
        plain.start_at(start);
        lasting.start_at(start);
        size_t from = 0;
        for (size_t size : piece_case.sizes) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(source.data()) + from;
            ASSERT_TRUE(plain.put(bytes, size));
            ASSERT_TRUE(lasting.put_lasting(bytes, size));
            ASSERT_EQ(lasting.position(), plain.position()) << piece_case.name;
            from = (from + size * 3) % (source.size() - 200'000);
        }
        ASSERT_TRUE(plain.flush() && lasting.flush()) << piece_case.name;
        EXPECT_EQ(lasting.position(), plain.position()) << piece_case.name;
        std::string want = file_bytes(copied.fd());
        std::string got = file_bytes(in_place.fd());
        EXPECT_BYTES(got, want) << piece_case.name;
    }
}

// Writers sharing one writing thread, each at its own place in one file, against writers that
// write for themselves; and a failed write told as the writer's own.
TEST(BlockWriter, WritesHandedToTheWritingThreadGiveTheBytesOfOwnWrites) {
    testing_support::TempDir directory;
    std::string error;
    TemporaryFile own;
    TemporaryFile shared;
    ASSERT_TRUE(own.create(directory.path(), error) && shared.create(directory.path(), error))
        << error;
    std::vector<size_t> sizes = mixed(4000);
    const size_t writers = 3;
    const uint64_t stride = 20'000'000;
    std::string source = random_lines(300'000, 5, {0, 0});
    {
        sort_filter::WriteBehind behind(shared.fd());
        std::vector<std::vector<uint8_t>> buffers(2 * writers, std::vector<uint8_t>(30'000));
        std::vector<std::unique_ptr<BlockWriter>> plain;
        std::vector<std::unique_ptr<BlockWriter>> behind_writers;
        for (size_t writer = 0; writer < writers; ++writer) {
            plain.push_back(std::make_unique<BlockWriter>(
                own.fd(), buffers[2 * writer].data(), buffers[2 * writer].size(), "the output"));
            behind_writers.push_back(
                std::make_unique<BlockWriter>(shared.fd(), buffers[2 * writer + 1].data(),
                                              buffers[2 * writer + 1].size(), "the output"));
            plain.back()->start_at(writer * stride);
            behind_writers.back()->start_at(writer * stride);
            behind_writers.back()->write_behind(behind);
        }
        size_t from = 0;
        for (size_t index = 0; index < sizes.size(); ++index) {
            size_t writer = index % writers;
            size_t size = std::min(sizes[index], source.size() - from);
            const auto* bytes = reinterpret_cast<const uint8_t*>(source.data()) + from;
            ASSERT_TRUE(plain[writer]->put(bytes, size));
            ASSERT_TRUE(behind_writers[writer]->put(bytes, size));
            from = (from + 997) % (source.size() / 2);
        }
        for (size_t writer = 0; writer < writers; ++writer) {
            ASSERT_TRUE(plain[writer]->flush() && behind_writers[writer]->flush());
            EXPECT_EQ(behind_writers[writer]->position(), plain[writer]->position());
        }
    }
    std::string want = file_bytes(own.fd());
    std::string got = file_bytes(shared.fd());
    EXPECT_BYTES(got, want);

    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    std::vector<uint8_t> buffer(8192);
    std::string messages[2];
    for (int handed : {0, 1}) {
        sort_filter::WriteBehind behind(full);
        BlockWriter writer(full, buffer.data(), buffer.size(), "the output");
        writer.start_at(0);
        if (handed == 1) writer.write_behind(behind);
        bool written = true;
        for (int piece = 0; piece < 20 && written; ++piece) {
            written = writer.put(reinterpret_cast<const uint8_t*>(source.data()), 1000);
        }
        EXPECT_FALSE(written && writer.flush());
        EXPECT_TRUE(writer.failed());
        messages[handed] = writer.error();
    }
    ::close(full);
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_NE(messages[0].find("No space left"), std::string::npos) << messages[0];
}

// A writer's mode is chosen before its first byte: a call that would mix two changes nothing.
TEST(RunMerge, AWriterKeepsTheModeItStartedIn) {
    using Mode = BlockWriter::Mode;
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    sort_filter::WriteBehind behind(null);
    std::vector<uint8_t> buffer(8192);
    const uint8_t byte = 'x';
    struct Steps {
        bool put_first;
        bool positioned;
        bool handed;
        Mode want;
    };
    for (const Steps& steps : std::vector<Steps>{
             {false, false, false, Mode::sequential},
             {false, true, false, Mode::positioned},
             {false, true, true, Mode::behind},
             {true, true, true, Mode::sequential},
             {false, false, true, Mode::sequential},
         }) {
        BlockWriter writer(null, buffer.data(), buffer.size(), "the output");
        if (steps.put_first) {
            ASSERT_TRUE(writer.put(&byte, 1) && writer.flush());
        }
        if (steps.positioned) writer.start_at(0);
        if (steps.handed) writer.write_behind(behind);
        EXPECT_EQ(writer.mode(), steps.want) << steps.put_first << steps.positioned << steps.handed;
        ASSERT_TRUE(writer.put(&byte, 1) && writer.flush());
    }
    ::close(null);
}

}  // namespace
