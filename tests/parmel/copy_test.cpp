// SPDX-License-Identifier: BSD-2-Clause
// The copy on in-memory streams: every case of the table, and what a failed read or write does.
#include "copy.h"

#include <gtest/gtest.h>

#include "copy_cases.h"
#include "copy_files.h"
#include "fake_machine.h"
#include "options.h"

namespace {

using joiner_tests::binary;
using joiner_tests::CopyCase;
using joiner_tests::SinkFile;
using joiner_tests::TextFile;

// Uses EXPECT_EQ because ASSERT_EQ needs a function that returns void; refused options are
// therefore reported, and the caller's copy still runs.
parmel::JoinSettings settings_for(const std::vector<std::string>& options) {
    parmel::JoinSettings settings;
    EXPECT_EQ(parmel::read_options(options, settings), parmel::OptionsResult::Read);
    return settings;
}

class CopyTable : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyTable, WritesExpectedBytes) {
    const CopyCase& test = GetParam();
    dos::Stream input(std::make_unique<TextFile>(test.input, false), binary("rb"),
                      testing_support::fake_block_size);
    std::string written;
    dos::Stream output(std::make_unique<SinkFile>(written), binary("wb"),
                       testing_support::fake_block_size);
    EXPECT_EQ(parmel::copy_paragraphs(input, output, settings_for(test.options)),
              parmel::CopyResult::Completed);
    // The stream holds output back in blocks, so the string is complete only after the close;
    // comparing earlier would miss the last partial block.
    ASSERT_TRUE(output.close());
    EXPECT_BYTES(written, test.expected);
}

// GoogleTest uses the case name as the test's suffix, so names in the table must be unique and
// contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Joiner, CopyTable, testing::ValuesIn(joiner_tests::copy_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Copy, ReadErrorIsNotTheEndOfTheInput) {
    dos::Stream input(std::make_unique<TextFile>("ab\r\ncd\r\n", true), binary("rb"),
                      testing_support::fake_block_size);
    std::string written;
    dos::Stream output(std::make_unique<SinkFile>(written), binary("wb"),
                       testing_support::fake_block_size);
    EXPECT_EQ(parmel::copy_paragraphs(input, output, parmel::JoinSettings{}),
              parmel::CopyResult::ReadFailed);
}

TEST(Copy, StopsAtTheFirstFailedWrite) {
    // Two blocks of text for a disk that takes one: the copy gives up without reading on.
    std::string text(3 * testing_support::fake_block_size, 'x');
    auto file = std::make_unique<TextFile>(text, false);
    // The reference is taken before the move; the stream then owns the file, so it stays valid as
    // long as input lives.
    TextFile& source = *file;
    dos::Stream input(std::move(file), binary("rb"), testing_support::fake_block_size);
    std::string written;
    dos::Stream output(std::make_unique<SinkFile>(written, testing_support::fake_block_size),
                       binary("wb"), testing_support::fake_block_size);
    EXPECT_EQ(parmel::copy_paragraphs(input, output, parmel::JoinSettings{}),
              parmel::CopyResult::WriteFailed);
    // A read hands out at most 3 bytes, so taking the whole text needs at least a third of its
    // size in reads. Staying strictly below that proves that part of the input was never read.
    EXPECT_LT(static_cast<size_t>(source.reads) * 3, text.size());
}

}  // namespace
