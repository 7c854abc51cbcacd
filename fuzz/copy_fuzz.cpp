// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's copy with random settings and stream blocks against a reference that follows the
// joining rules byte by byte: the copy PARMEL makes and the byte copy give its output for any
// input.
#include <algorithm>
#include <string>

#include "copy.h"
#include "fuzz_support.h"
#include "program_copy.h"

namespace {

std::string reference_copy(const std::string& input, const parmel::JoinSettings& settings) {
    std::string line_end;
    if (settings.write_cr) line_end += '\r';
    if (settings.write_lf) line_end += '\n';
    const int16_t* list_begin = settings.columns.data();
    const int16_t* list_end = list_begin + settings.column_count;

    std::string output;
    unsigned char previous = 0;
    int pending_line_ends = 0;
    int start_column = 0;
    bool reduce_in_line = settings.reduce_blanks;
    for (unsigned char byte : input) {
        if (byte == '\r') {
            previous = byte;
            continue;
        }
        // A line feed ends a line, with or without a carriage return before it.
        if (byte == '\n') {
            ++pending_line_ends;
            start_column = 0;
            reduce_in_line = settings.reduce_blanks;
            previous = byte;
            continue;
        }
        if (pending_line_ends > 0) {
            ++start_column;
            if (byte == ' ') {
                previous = byte;
                continue;
            }
            if (pending_line_ends >= 2) {
                output += line_end + line_end;
            } else {
                bool listed = std::find(list_begin, list_end, start_column) != list_end;
                bool joined = settings.column_rule == parmel::ColumnRule::JoinAll ||
                              (settings.column_rule == parmel::ColumnRule::JoinListed && listed) ||
                              (settings.column_rule == parmel::ColumnRule::JoinUnlisted && !listed);
                output += joined ? std::string(" ") : line_end;
                if (settings.column_count > 0 && !listed) reduce_in_line = false;
            }
            pending_line_ends = 0;
        }
        if (!(reduce_in_line && byte == ' ' && previous == ' ')) output += static_cast<char>(byte);
        previous = byte;
    }
    if (previous == '\n') output += line_end;
    return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    parmel::JoinSettings settings;
    settings.reduce_blanks = input.ConsumeBool();
    settings.write_cr = input.ConsumeBool();
    settings.write_lf = input.ConsumeBool();
    // As the option pass leaves them: no list under JoinAll, 1 to 10 values under the others.
    settings.column_rule = static_cast<parmel::ColumnRule>(input.ConsumeIntegralInRange<int>(0, 2));
    if (settings.column_rule != parmel::ColumnRule::JoinAll) {
        settings.column_count = input.ConsumeIntegralInRange<size_t>(1, parmel::column_list_size);
        for (size_t i = 0; i < settings.column_count; ++i) {
            settings.columns[i] = input.ConsumeIntegralInRange<int16_t>(-1, 12);
        }
    }
    size_t block_size = fuzzing::block_size_from(input);
    // The text again and again, so that the output outgrows a page and a stream block.
    size_t copies = input.ConsumeIntegralInRange<size_t>(1, 24);
    std::string text;
    std::string piece = input.ConsumeRemainingBytesAsString();
    for (size_t copy = 0; copy < copies; ++copy) text += piece;

    std::string expected = reference_copy(text, settings);
    for (auto copy : {parmel::program_copy, parmel::copy_paragraphs}) {
        std::string copied;
        auto source = fuzzing::string_stream(text, "rb", block_size);
        auto target = fuzzing::string_stream(copied, "wb", block_size);
        parmel::CopyResult result = copy(*source, *target, settings);
        if (!target->close()) fuzzing::finding("the output did not close");
        if (result != parmel::CopyResult::Completed) fuzzing::finding("the copy did not complete");
        fuzzing::expect_bytes(copied, expected,
                              copy == parmel::program_copy ? "program copy" : "byte copy");
    }
    return 0;
}
