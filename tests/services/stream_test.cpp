// SPDX-License-Identifier: BSD-2-Clause
// The stream's formatted print on both sides of its short-text buffer: the text comes out whole
// whatever its length.
#include "stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_machine.h"

namespace {

// Lengths around 512 bytes, where print() goes from its buffer on the stack to one of the size.
class PrintLength : public testing::TestWithParam<size_t> {};

TEST_P(PrintLength, WritesTheWholeText) {
    std::string text;
    for (size_t index = 0; index < GetParam(); ++index) text += static_cast<char>('a' + index % 26);
    std::string written;
    dos::OpenMode binary;
    ASSERT_TRUE(dos::parse_open_mode("wb", binary));
    dos::Stream stream(std::make_unique<testing_support::StringWriter>(written), binary,
                       testing_support::fake_block_size);
    EXPECT_TRUE(stream.print("%s", text.c_str()));
    EXPECT_TRUE(stream.print("<%d>", 7));
    ASSERT_TRUE(stream.close());
    EXPECT_BYTES(written, text + "<7>");
}

INSTANTIATE_TEST_SUITE_P(Stream, PrintLength, testing::Values(0, 1, 510, 511, 512, 513, 4096),
                         [](const auto& info) { return std::to_string(info.param) + "Bytes"; });

}  // namespace
