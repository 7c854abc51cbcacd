// SPDX-License-Identifier: BSD-2-Clause
// The identifier scanner, the block scan KORVEL runs and the byte scan, against a reference that
// follows the scan rules step by step: the same records in the same order and the same line
// count, for any bytes, any size and any stream blocks.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "scanner.h"

namespace {

constexpr int reference_escape = 999;
constexpr size_t stored_characters = 31;

enum State { code, identifier, block_comment, line_comment, string_literal, character_constant };

struct Reference {
    std::string records;
    int64_t lines = 1;
};

int folded(int character) {
    return character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character;
}

bool starts_name(int f) {
    return (f >= 'A' && f <= 'Z') || f == '_';
}

bool continues_name(int f) {
    return starts_name(f) || (f >= '0' && f <= '9');
}

std::string padded(const std::string& text) {
    return text + std::string(stored_characters - text.size(), ' ');
}

// The record line as the work file holds it: written in text mode, so its line end is CR LF.
void add_record(Reference& reference, const std::string& written, const std::string& upper,
                const std::string& found_name, int64_t line) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "%6" PRId64, line);
    std::string field =
        found_name.size() < 12 ? std::string(12 - found_name.size(), ' ') + found_name : found_name;
    reference.records += padded(upper) + " " + padded(written) + " -" + field + tail + "\r\n";
}

Reference reference_scan(const std::string& text, uint64_t size, const std::string& found_name,
                         int minimum, bool comments, bool quotes) {
    Reference result;
    State state = code;
    int previous = reference_escape;
    uint64_t bytes_read = 0;
    std::string written, upper;
    auto end_name = [&] {
        if (static_cast<int>(written.size()) >= minimum) {
            add_record(result, written, upper, found_name, result.lines);
        }
        written.clear();
        upper.clear();
    };
    for (unsigned char byte : text) {
        if (bytes_read > size) break;
        ++bytes_read;
        if (previous == '\n') ++result.lines;
        int current = previous == '\\' ? reference_escape : byte;
        int f = folded(current);
        if (state == identifier) {
            if (continues_name(f)) {
                if (written.size() < stored_characters) {
                    written += static_cast<char>(current);
                    upper += static_cast<char>(f);
                }
            } else {
                end_name();
                state = code;
            }
        }
        if (state == code) {
            if (f == '"' && !quotes) {
                state = string_literal;
            } else if (f == '\'' && !quotes) {
                state = character_constant;
            } else if (f == '*' && !comments && previous == '/') {
                state = block_comment;
            } else if (f == '/' && !comments && previous == '/') {
                state = line_comment;
            } else if (starts_name(f)) {
                written = std::string(1, static_cast<char>(current));
                upper = std::string(1, static_cast<char>(f));
                state = identifier;
            }
        } else if (state == block_comment) {
            if (current == '/' && previous == '*') state = code;
        } else if (state == line_comment) {
            if (current == '\n') state = code;
        } else if (state == string_literal) {
            if (current == '"') state = code;
        } else if (state == character_constant) {
            if (current == '\'') state = code;
        }
        previous = current;
    }
    if (state == identifier) end_name();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    korvel::RunSettings settings;
    settings.comments = input.ConsumeBool();
    settings.quotes = input.ConsumeBool();
    settings.minimum_name_length = input.ConsumeIntegralInRange<int16_t>(-2, 34);
    static const char* const names[] = {"A.C", "MAIN.CPP", "LONGERNAME.CXX", ""};
    std::string found_name = names[input.ConsumeIntegralInRange<size_t>(0, 3)];
    int size_choice = input.ConsumeIntegralInRange<int>(0, 3);
    uint16_t size_offset = input.ConsumeIntegral<uint16_t>();
    size_t block_size = fuzzing::block_size_from(input);
    std::string text = input.ConsumeRemainingBytesAsString();
    // Mostly the true size; sometimes a size that the file outgrew or never reached.
    uint64_t reported = text.size();
    if (size_choice == 1) reported = size_offset % (text.size() + 1);
    if (size_choice == 2) reported = text.size() + size_offset;

    Reference expected = reference_scan(text, reported, found_name, settings.minimum_name_length,
                                        settings.comments, settings.quotes);
    for (auto scan : {korvel::scan_text, korvel::scan_text_by_bytes}) {
        std::string what = scan == korvel::scan_text ? "block scan" : "byte scan";
        std::string records;
        auto source = fuzzing::string_stream(text, "rb", block_size);
        auto work_file = fuzzing::string_stream(records, "w", block_size);
        korvel::ScanResult result = scan(*source, reported, found_name, settings, *work_file);
        if (!work_file->close()) fuzzing::finding("the work file did not close");
        fuzzing::expect_bytes(records, expected.records, what + ": records");
        if (result.lines != expected.lines) {
            fuzzing::finding(what + ": line count " + std::to_string(result.lines) + ", want " +
                             std::to_string(expected.lines));
        }
        if (!result.written) fuzzing::finding(what + ": a record was reported unwritten");
    }
    return 0;
}
