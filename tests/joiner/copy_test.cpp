// The copy on in-memory streams: every case of the table, and what a failed read or write does.
#include "copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "copy_cases.h"
#include "fake_machine.h"
#include "options.h"

namespace {

using joiner_tests::CopyCase;
using testing_support::visible;

// Hands out the text a few bytes at a time, so that line ends straddle block boundaries;
// fails with a read error once the text is used up when fail_at_end is set.
class TextFile : public dos::RawFile {
public:
    TextFile(std::string text, bool fail_at_end) : text_(std::move(text)), fail_(fail_at_end) {}
    long read(uint8_t* data, size_t size) override {
        if (position_ == text_.size()) return fail_ ? -1 : 0;
        size_t count = std::min({size, text_.size() - position_, size_t{3}});
        std::memcpy(data, text_.data() + position_, count);
        position_ += count;
        reads += 1;
        return static_cast<long>(count);
    }
    bool write(const uint8_t*, size_t) override { return false; }
    bool close() override { return true; }
    int reads = 0;

private:
    std::string text_;
    size_t position_ = 0;
    bool fail_;
};

// Collects what is written, refusing everything once capacity bytes are taken.
class SinkFile : public dos::RawFile {
public:
    explicit SinkFile(std::string& sink, size_t capacity = SIZE_MAX)
        : sink_(sink), capacity_(capacity) {}
    long read(uint8_t*, size_t) override { return -1; }
    bool write(const uint8_t* data, size_t size) override {
        if (size > capacity_ - sink_.size()) return false;
        sink_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool close() override { return true; }

private:
    std::string& sink_;
    size_t capacity_;
};

dos::OpenMode binary(const char* mode) {
    dos::OpenMode parsed;
    dos::parse_open_mode(mode, parsed);
    return parsed;
}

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
    ASSERT_TRUE(output.close());
    EXPECT_EQ(written, test.expected) << "  got: " << visible(written).substr(0, 400)
                                      << "\n want: " << visible(test.expected).substr(0, 400);
}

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
    TextFile& source = *file;
    dos::Stream input(std::move(file), binary("rb"), testing_support::fake_block_size);
    std::string written;
    dos::Stream output(std::make_unique<SinkFile>(written, testing_support::fake_block_size),
                       binary("wb"), testing_support::fake_block_size);
    EXPECT_EQ(parmel::copy_paragraphs(input, output, parmel::JoinSettings{}),
              parmel::CopyResult::WriteFailed);
    EXPECT_LT(static_cast<size_t>(source.reads) * 3, text.size());
}

}  // namespace
