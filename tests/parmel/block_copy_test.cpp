// SPDX-License-Identifier: BSD-2-Clause
// The block copy held to the byte copy: the copy table through every chunk kernel, each
// kernel against the byte-wise one, and seeded random texts with random options, cut into
// blocks at random places.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "chunks.h"
#include "copy_cases.h"
#include "copy_files.h"
#include "fake_machine.h"

namespace {

using joiner_tests::binary;
using joiner_tests::CopyCase;
using joiner_tests::SinkFile;
using joiner_tests::TextFile;
using testing_support::visible;

struct CopyRun {
    parmel::CopyResult result;
    std::string written;
};

CopyRun run_copy(const joiner_tests::CopyFunction& copy, std::unique_ptr<TextFile> input_file,
                 const parmel::JoinSettings& settings,
                 size_t block_size = testing_support::fake_block_size) {
    dos::Stream input(std::move(input_file), binary("rb"), block_size);
    CopyRun run;
    dos::Stream output(std::make_unique<SinkFile>(run.written), binary("wb"), block_size);
    run.result = copy(input, output, settings);
    EXPECT_TRUE(output.close());
    return run;
}

joiner_tests::CopyFunction block_copy(const parmel::ChunkKernel& kernel) {
    return kernel.copy;
}

parmel::JoinSettings settings_for(const std::vector<std::string>& options) {
    parmel::JoinSettings settings;
    EXPECT_EQ(parmel::read_options(options, settings), parmel::OptionsResult::Read);
    return settings;
}

std::vector<const parmel::ChunkKernel*> kernels() {
    std::vector<const parmel::ChunkKernel*> all;
    for (const parmel::ChunkKernel& kernel : parmel::chunk_kernels()) all.push_back(&kernel);
    return all;
}

class BlockCopyTable
    : public testing::TestWithParam<std::tuple<CopyCase, const parmel::ChunkKernel*>> {};

TEST_P(BlockCopyTable, WritesExpectedBytes) {
    const auto& [test, kernel] = GetParam();
    CopyRun run = run_copy(block_copy(*kernel), std::make_unique<TextFile>(test.input, false),
                           settings_for(test.options));
    EXPECT_EQ(run.result, parmel::CopyResult::Completed);
    EXPECT_BYTES(run.written, test.expected);
}

INSTANTIATE_TEST_SUITE_P(Joiner, BlockCopyTable,
                         testing::Combine(testing::ValuesIn(joiner_tests::copy_cases()),
                                          testing::ValuesIn(kernels())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param)->name;
                         });

// The worked example beside join_chunk: a doubled blank, a CR, a line end joined over the
// next line's indentation and a paragraph break, in one chunk.
TEST(BlockCopy, JoinsTheWorkedExample) {
    for (const parmel::ChunkKernel* kernel : kernels()) {
        CopyRun run = run_copy(block_copy(*kernel),
                               std::make_unique<TextFile>("a  b\r\n  cd\n\n  ef", false,
                                                          [](size_t) { return SIZE_MAX; }),
                               {});
        EXPECT_EQ(run.result, parmel::CopyResult::Completed) << kernel->name;
        EXPECT_BYTES(run.written, "a b cd\r\n\r\nef") << kernel->name;
    }
}

TEST(BlockCopy, ReadErrorIsNotTheEndOfTheInput) {
    for (const parmel::ChunkKernel* kernel : kernels()) {
        CopyRun run =
            run_copy(block_copy(*kernel), std::make_unique<TextFile>("ab\r\ncd\r\n", true), {});
        EXPECT_EQ(run.result, parmel::CopyResult::ReadFailed) << kernel->name;
    }
}

TEST(BlockCopy, StopsAtTheFirstFailedWrite) {
    // Three blocks of text for a disk that takes one: the copy gives up without reading on.
    for (const parmel::ChunkKernel* kernel : kernels()) {
        std::string text(3 * testing_support::fake_block_size, 'x');
        auto file = std::make_unique<TextFile>(text, false, [](size_t) { return 4096; });
        TextFile& source = *file;
        dos::Stream input(std::move(file), binary("rb"), testing_support::fake_block_size);
        std::string written;
        dos::Stream output(std::make_unique<SinkFile>(written, testing_support::fake_block_size),
                           binary("wb"), testing_support::fake_block_size);
        EXPECT_EQ(kernel->copy(input, output, {}), parmel::CopyResult::WriteFailed) << kernel->name;
        EXPECT_LT(static_cast<size_t>(source.reads) * 4096, text.size()) << kernel->name;
    }
}

// Collects what is written and the size of each write.
class CountingSink : public testing_support::StringWriter {
public:
    using StringWriter::StringWriter;
    bool write(const uint8_t* data, size_t size) override {
        sizes.push_back(size);
        return StringWriter::write(data, size);
    }
    std::vector<size_t> sizes;
};

TEST(BlockCopy, WritesWholeStreamBlocksButTheLast) {
    // Lines that shrink in the copy, so that the output of a block is never a whole block;
    // a stream block of a page, and one of several pages that is no power of two.
    std::string text;
    while (text.size() < 5 * testing_support::fake_block_size + 777) {
        text += "a line of  words\r\n   and   the next one\r\n\r\n";
    }
    for (size_t block_size : {size_t{4096}, testing_support::fake_block_size, size_t{20480}}) {
        CopyRun want =
            run_copy(parmel::copy_paragraphs,
                     std::make_unique<TextFile>(text, false, [](size_t) { return SIZE_MAX; }), {},
                     block_size);
        for (const parmel::ChunkKernel* kernel : kernels()) {
            dos::Stream input(
                std::make_unique<TextFile>(text, false, [](size_t) { return SIZE_MAX; }),
                binary("rb"), block_size);
            std::string written;
            auto file = std::make_unique<CountingSink>(written);
            CountingSink& sink = *file;
            dos::Stream output(std::move(file), binary("wb"), block_size);
            EXPECT_EQ(kernel->copy(input, output, {}), parmel::CopyResult::Completed);
            EXPECT_TRUE(output.close());
            EXPECT_BYTES(written, want.written) << kernel->name << ", blocks of " << block_size;
            ASSERT_GT(sink.sizes.size(), 2U);
            for (size_t index = 0; index + 1 < sink.sizes.size(); ++index) {
                EXPECT_EQ(sink.sizes[index] % block_size, 0U)
                    << kernel->name << ", blocks of " << block_size << ", write " << index;
            }
        }
    }
}

// Bytes the rules treat apart are frequent, so that every rule meets every other often.
std::string random_bytes(std::mt19937_64& random, size_t size) {
    static const std::string alphabet("ab  \r\n\t\x1a\x00\x80\xff", 11);
    std::string text;
    while (text.size() < size) {
        switch (random() % 8) {
            case 0:  // a run of blanks, now and then longer than a chunk or a block
                text.append(random() % 16 == 0 ? random() % 140000 : random() % 70, ' ');
                break;
            case 1:  // line ends of every kind, and blank lines
                for (size_t count = random() % 4; count > 0; --count) {
                    text += random() % 3 == 0 ? "\n" : random() % 2 == 0 ? "\r\n" : "\r";
                    // Indentation, with now and then a CR among its blanks.
                    for (size_t blanks = random() % 8; blanks > 0; --blanks) {
                        text += random() % 6 == 0 ? '\r' : ' ';
                    }
                }
                break;
            case 2:  // a long line of words with single and double blanks
                for (size_t count = random() % 200; count > 0; --count) {
                    text += random() % 4 == 0 ? "word  " : "word ";
                }
                break;
            default:
                text += alphabet[random() % alphabet.size()];
        }
    }
    text.resize(size);
    return text;
}

parmel::JoinSettings random_settings(std::mt19937_64& random) {
    parmel::JoinSettings settings;
    settings.reduce_blanks = random() % 4 != 0;
    settings.write_cr = random() % 4 != 0;
    settings.write_lf = random() % 4 != 0;
    if (random() % 2 == 0) {
        settings.column_rule =
            random() % 2 == 0 ? parmel::ColumnRule::JoinListed : parmel::ColumnRule::JoinUnlisted;
        settings.column_count = 1 + random() % parmel::column_list_size;
        for (size_t i = 0; i < settings.column_count; ++i) {
            settings.columns[i] = static_cast<int16_t>(random() % 9);
        }
    }
    return settings;
}

// Where the reads end: a block a byte long, around a chunk's size, up to a whole block, or
// just after each carriage return.
std::function<size_t(size_t)> random_pieces(std::mt19937_64& random, const std::string& text) {
    static const size_t sizes[] = {1, 2, 63, 64, 65, 127, 128, 4095, 16385};
    switch (random() % 4) {
        case 0:
            return [size = sizes[random() % std::size(sizes)]](size_t) { return size; };
        case 1:
            return [&text](size_t position) { return text.find('\r', position) + 1 - position; };
        default:
            return [seed = random()](size_t position) {
                std::mt19937_64 piece(seed + position);
                return 1 + piece() % (testing_support::fake_block_size + 1000);
            };
    }
}

std::string describe(const parmel::JoinSettings& settings) {
    std::string text = settings.reduce_blanks ? "" : "/B ";
    if (!settings.write_lf) text += "/C ";
    if (!settings.write_cr) text += "/L ";
    for (size_t i = 0; i < settings.column_count; ++i) {
        text += settings.column_rule == parmel::ColumnRule::JoinListed ? "/J" : "/X";
        text += std::to_string(settings.columns[i]) + " ";
    }
    return text;
}

TEST(BlockCopy, AgreesWithTheByteCopyOnRandomTexts) {
    constexpr int case_count = 4000;
    std::mt19937_64 random(20240613);
    for (int index = 0; index < case_count; ++index) {
        // Mostly short texts, a few that span several blocks.
        size_t size = index % 100 == 0  ? random() % (3 * testing_support::fake_block_size)
                      : index % 10 == 0 ? random() % 20000
                                        : random() % 400;
        std::string text = random_bytes(random, size);
        parmel::JoinSettings settings = random_settings(random);
        auto pieces = random_pieces(random, text);
        // Streams of the host's block size mostly, now and then of blocks smaller than a page.
        static const size_t block_sizes[] = {1, 7, 64, 4095, 4096, 5000};
        size_t block_size = random() % 4 == 0 ? block_sizes[random() % std::size(block_sizes)]
                                              : testing_support::fake_block_size;
        CopyRun want =
            run_copy(parmel::copy_paragraphs, std::make_unique<TextFile>(text, false, pieces),
                     settings, block_size);
        for (const parmel::ChunkKernel* kernel : kernels()) {
            CopyRun got =
                run_copy(block_copy(*kernel), std::make_unique<TextFile>(text, false, pieces),
                         settings, block_size);
            ASSERT_EQ(got.result, want.result);
            ASSERT_BYTES(got.written, want.written)
                << "case " << index << ", kernel " << kernel->name << ", blocks of " << block_size
                << ", options " << describe(settings)
                << "\n input: " << visible(text).substr(0, 600);
        }
    }
}

// Without a column list each chunk is packed at once, its line ends found from masks that
// carry from chunk to chunk: two stretches of line ends, blank lines and blanks, the first
// placed at every byte around the first two chunk edges, the second a few bytes on, read in
// stream blocks of one chunk, of a chunk and a half and of many.
TEST(BlockCopy, JoinsAsTheByteCopyAcrossChunkEdges) {
    static const char* const stretches[] = {
        "\r\n",  "\n",       "\r\n\r\n", "\n\n", "\r\n  \r\n", " \r\n   ", "\r\n\r\n\r\n    ",
        "  \r ", "\n \r \n", "   ",
    };
    static const std::vector<std::string> option_sets[] = {
        {}, {"/B"}, {"/C"}, {"/L"}, {"/C", "/L"}};
    static const size_t block_sizes[] = {64, 96, 4096};
    auto whole_reads = [](size_t) { return SIZE_MAX; };
    for (size_t edge : {size_t{64}, size_t{128}}) {
        for (size_t offset = edge - 10; offset <= edge + 2; ++offset) {
            for (const char* first : stretches) {
                for (const char* second : stretches) {
                    std::string text =
                        std::string(offset - 1, 'x') + " " + first + "y" + second + "z" + second;
                    for (const std::vector<std::string>& options : option_sets) {
                        parmel::JoinSettings settings = settings_for(options);
                        size_t block_size = block_sizes[offset % std::size(block_sizes)];
                        CopyRun want =
                            run_copy(parmel::copy_paragraphs,
                                     std::make_unique<TextFile>(text, false, whole_reads), settings,
                                     block_size);
                        for (const parmel::ChunkKernel* kernel : kernels()) {
                            CopyRun got =
                                run_copy(block_copy(*kernel),
                                         std::make_unique<TextFile>(text, false, whole_reads),
                                         settings, block_size);
                            ASSERT_EQ(got.result, want.result);
                            ASSERT_BYTES(got.written, want.written)
                                << "kernel " << kernel->name << ", blocks of " << block_size
                                << ", options " << describe(settings)
                                << "\n input: " << visible(text);
                        }
                    }
                }
            }
        }
    }
}

// A kernel may join a group of eight chunks at once, each chunk's masks worked out from what
// the chunk before hands on, a group ahead of its packing: line ends, blank lines and blanks
// across every chunk edge of two such groups, and chunks of blanks, CRs and LFs alone, through
// which alone what one chunk hands on depends on what it was handed, at each place of four
// groups, some of them without a line end.
TEST(BlockCopy, JoinsAsTheByteCopyAcrossGroupsOfChunks) {
    static const char* const stretches[] = {"\n", "\r\n\r\n", "\n\n", " \r\n   ", "\n \r \n", "  "};
    static const std::string spaces_alone[] = {
        std::string(64, ' '), std::string(70, ' ') + "\r\n", "\n" + std::string(80, ' '),
        std::string(30, ' ') + "\n\n" + std::string(40, ' '), std::string(66, '\r')};
    static const std::vector<std::string> option_sets[] = {{}, {"/B"}, {"/C", "/L"}};
    auto whole_reads = [](size_t) { return SIZE_MAX; };
    std::vector<std::string> texts;
    for (size_t edge = 64; edge < 1024; edge += 64) {
        for (const char* stretch : stretches) {
            std::string text;
            for (size_t word = 0; text.size() < 1100; ++word)
                text += word % 7 == 0 ? "ab  " : "word ";
            text.replace(edge - 2, std::strlen(stretch), stretch);
            texts.push_back(text);
        }
    }
    for (size_t place = 0; place < 2048; place += 61) {
        for (const std::string& spaces : spaces_alone) {
            std::string text(2200, 'x');
            // Line ends but for bytes 700 to 1500, whose groups are joined the short way.
            for (size_t at = 5; at < text.size(); at += 9) {
                text[at] = at % 4 == 0 && (at < 700 || at >= 1500) ? '\n' : ' ';
            }
            text.replace(place, spaces.size(), spaces);
            texts.push_back(text);
        }
    }
    for (const std::string& text : texts) {
        for (const std::vector<std::string>& options : option_sets) {
            parmel::JoinSettings settings = settings_for(options);
            CopyRun want = run_copy(parmel::copy_paragraphs,
                                    std::make_unique<TextFile>(text, false, whole_reads), settings);
            for (const parmel::ChunkKernel* kernel : kernels()) {
                CopyRun got =
                    run_copy(block_copy(*kernel),
                             std::make_unique<TextFile>(text, false, whole_reads), settings);
                ASSERT_EQ(got.result, want.result);
                ASSERT_BYTES(got.written, want.written)
                    << "kernel " << kernel->name << ", options " << describe(settings)
                    << "\n input: " << visible(text);
            }
        }
    }
}

TEST(ChunkKernels, MarkAndPackAsTheByteWiseKernel) {
    std::mt19937_64 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string chunk = random_bytes(random, parmel::chunk_size);
        auto data = reinterpret_cast<const uint8_t*>(chunk.data());
        // Mostly kept bytes, as in text.
        uint64_t keep = random();
        keep |= random();
        if (round % 8 == 0) keep = random() % 2 == 0 ? 0 : ~uint64_t{0} << (random() % 64);
        parmel::ChunkMarks want_marks = parmel::mark_chunk_bytewise(data);
        uint8_t want_packed[2 * parmel::chunk_size];
        size_t want_count = parmel::pack_chunk_bytewise(data, keep, want_packed);
        for (const parmel::ChunkKernel* kernel : kernels()) {
            parmel::ChunkMarks marks = kernel->mark(data);
            EXPECT_EQ(marks.blanks, want_marks.blanks) << kernel->name << " " << visible(chunk);
            EXPECT_EQ(marks.carriage_returns, want_marks.carriage_returns) << kernel->name;
            EXPECT_EQ(marks.line_feeds, want_marks.line_feeds) << kernel->name;
            uint8_t packed[2 * parmel::chunk_size];
            ASSERT_EQ(kernel->pack(data, keep, packed), want_count) << kernel->name;
            EXPECT_EQ(std::string(packed, packed + want_count),
                      std::string(want_packed, want_packed + want_count))
                << kernel->name;
        }
    }
}

}  // namespace
