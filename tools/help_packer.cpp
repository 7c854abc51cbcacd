// SPDX-License-Identifier: BSD-2-Clause
// The help packer's work: checking the text, choosing the table's words, coding the body and
// writing the C++ source. What counts as a word and which words win is told in helppack.cpp.
#include "help_packer.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "packed_help.h"

namespace helppack {

namespace {

// Shorter runs cost no more as plain blanks than as a code and its count byte.
constexpr size_t shortest_coded_run = 7;
// A one-byte word could save nothing: its code is a byte too, so its profit would be count x 0 -
// 2, which is -2 however often it occurs.
constexpr size_t shortest_word = 2;
constexpr size_t longest_word = 12;
// Every line must get its line feed, which the printer adds only below 80 characters.
constexpr size_t longest_line = 79;

// The ranges are spelled out, so the locale plays no part and bytes from 80h up always end a word.
// valid_namespace uses the same test.
bool is_word_byte(uint8_t byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9');
}

// Bytes from 80h up do not count as control bytes here; check_text tests those against the word
// codes instead.
bool is_control(uint8_t byte) {
    return byte < 0x20 || byte == 0x7F;
}

std::string hex_byte(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", byte);
    return text;
}

// The packed part stays empty in a refusal, so callers must look at refused first.
PackResult refusal(size_t line, std::string reason) {
    PackResult result;
    result.refused = true;
    result.line = line;
    result.reason = std::move(reason);
    return result;
}

// Refuses what the printer could not give back as it stands.
PackResult check_text(std::string_view text, uint8_t first_above_words) {
    // This must come before back(), which needs a non-empty text. The next check ensures that the
    // last byte coded is a line end, on which body_last relies.
    if (text.empty()) return refusal(0, "the help text is empty");
    if (text.back() != '\n') return refusal(0, "the help text does not end with a line feed");
    size_t line = 1;
    size_t line_length = 0;
    for (char c : text) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (byte == '\n') {
            ++line;
            line_length = 0;
            continue;
        }
        // Counted in bytes without the line feed: the 79th byte passes and the 80th is refused.
        // This also keeps every run of blanks that pack_help codes to 79 at most.
        if (++line_length > longest_line) return refusal(line, "line longer than 79 characters");
        if (byte == 0) return refusal(line, "NUL byte");
        if (byte == '\r') return refusal(line, "carriage return (the text must end lines in LF)");
        if (is_control(byte)) return refusal(line, "control byte " + hex_byte(byte));
        // With 3 words the codes are 7Fh to 81h and first_above_words is 82h, so a text byte 81h
        // is refused and 82h passes as a literal.
        if (byte >= dos::packed_first_word && byte < first_above_words) {
            return refusal(line, "byte " + hex_byte(byte) + " would read as a word code");
        }
    }
    return {};
}

// Calls found(begin, length) for every maximal run of word bytes.
template <typename Found>
void for_each_run(std::string_view text, Found found) {
    // pack_help splits the text by the same rule in its own loop. The two must agree, or the
    // occurrences counted here would not be the ones replaced there.
    size_t at = 0;
    while (at < text.size()) {
        if (!is_word_byte(static_cast<uint8_t>(text[at]))) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && is_word_byte(static_cast<uint8_t>(text[end]))) ++end;
        found(at, end - at);
        at = end;
    }
}

// The profit is negative for a word whose table entry costs more than its codes save.
struct Candidate {
    std::string word;
    long profit = 0;
};

std::vector<Candidate> ranked_candidates(std::string_view text) {
    std::map<std::string, long, std::less<>> occurrences;
    for_each_run(text, [&](size_t begin, size_t length) {
        if (length >= shortest_word && length <= longest_word) {
            ++occurrences[std::string(text.substr(begin, length))];
        }
    });
    std::vector<Candidate> candidates;
    for (const auto& [word, count] : occurrences) {
        long length = static_cast<long>(word.size());
        // Each occurrence shrinks from length bytes to one, and the table entry costs the letters
        // and a length byte. A 4-letter word found 5 times gives 5 x 3 - 5 = 10; found once, it
        // gives 3 - 5 = -2.
        candidates.push_back({word, count * (length - 1) - (length + 1)});
    }
    // The map hands the words over in byte order, and a stable sort keeps that order where profit
    // and length are equal, so the same text always gives the same table.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& first, const Candidate& second) {
                         if (first.profit != second.profit) return first.profit > second.profit;
                         return first.word.size() > second.word.size();
                     });
    return candidates;
}

}  // namespace

PackResult pack_help(std::string_view text, int word_count) {
    // Checked before the cast below: 128 words give FFh, the highest value a byte holds, while 129
    // would wrap to 0.
    if (word_count < 1 || word_count > most_words) {
        return refusal(0, "the table must hold 1 to " + std::to_string(most_words) + " words");
    }
    uint8_t first_above_words = static_cast<uint8_t>(dos::packed_first_word + word_count);
    PackResult result = check_text(text, first_above_words);
    if (result.refused) return result;

    std::vector<Candidate> candidates = ranked_candidates(text);
    // The loop below indexes candidates up to word_count - 1 and depends on this check.
    if (candidates.size() < static_cast<size_t>(word_count)) {
        return refusal(0, "the help text has " + std::to_string(candidates.size()) +
                              " different words of 2 to 12 letters and digits, fewer than the " +
                              std::to_string(word_count) + " the table must hold");
    }
    PackedText& packed = result.packed;
    packed.first_above_words = first_above_words;
    std::map<std::string, uint8_t, std::less<>> codes;
    for (int word = 0; word < word_count; ++word) {
        const std::string& chosen = candidates[static_cast<size_t>(word)].word;
        packed.words.push_back(chosen);
        codes[chosen] = static_cast<uint8_t>(dos::packed_first_word + word);
        // A table entry is the length byte followed by the letters, with no terminator; an entry's
        // place in the table gives its code.
        packed.area.push_back(static_cast<uint8_t>(chosen.size()));
        packed.area.insert(packed.area.end(), chosen.begin(), chosen.end());
    }

    // Taken before any body byte is added. body is another name for area, so both offsets count
    // from the start of the table.
    packed.body_first = packed.area.size();
    std::vector<uint8_t>& body = packed.area;
    size_t at = 0;
    while (at < text.size()) {
        uint8_t byte = static_cast<uint8_t>(text[at]);
        size_t end = at + 1;
        if (is_word_byte(byte)) {
            while (end < text.size() && is_word_byte(static_cast<uint8_t>(text[end]))) ++end;
            // Only a whole run matches: with "file" in the table, "filename" still goes out letter
            // by letter.
            auto code = codes.find(text.substr(at, end - at));
            if (code != codes.end()) {
                body.push_back(code->second);
            } else {
                body.insert(body.end(), text.begin() + at, text.begin() + end);
            }
        } else if (byte == ' ') {
            while (end < text.size() && text[end] == ' ') ++end;
            size_t run = end - at;
            if (run >= shortest_coded_run) {
                body.push_back(dos::packed_blank_run);
                body.push_back(static_cast<uint8_t>(run + dos::packed_blank_bias));
            } else {
                body.insert(body.end(), run, ' ');
            }
        } else {
            // Punctuation and bytes from first_above_words up go out unchanged; check_text has
            // already refused those that would read as word codes.
            body.push_back(byte == '\n' ? dos::packed_line_end : byte);
        }
        at = end;
    }
    packed.body_last = body.size() - 1;
    return result;
}

bool valid_namespace(std::string_view name) {
    if (name.empty()) return false;
    size_t at = 0;
    for (;;) {
        size_t end = name.find("::", at);
        // When no "::" is left, end is npos and the part is the rest of the name. After a trailing
        // "::" that rest is empty, so "a::" is refused, as is "a:b" for its single colon.
        std::string_view part = name.substr(at, end == std::string_view::npos ? end : end - at);
        if (part.empty() || (part[0] >= '0' && part[0] <= '9')) return false;
        for (char c : part) {
            if (c != '_' && !is_word_byte(static_cast<uint8_t>(c))) return false;
        }
        if (end == std::string_view::npos) return true;
        at = end + 2;
    }
}

// name_space is inserted as it stands, so the caller checks it with valid_namespace first.
std::string generated_source(const PackedText& packed, std::string_view name_space,
                             bool final_line_feed, std::string_view source_name) {
    std::string out;
    out += "// Generated by helppack from ";
    out += source_name;
    out += " at build time: change that file, not this one.\n";
    out += "#include \"packed_help.h\"\n\nnamespace ";
    out += name_space;
    out += " {\n\n// " + std::to_string(packed.words.size()) + " words:";
    for (const std::string& word : packed.words) {
        // The difference counts the current line plus one, which stands for the blank before the
        // word, so no comment line passes 95 columns unless a single word does.
        if (out.size() - out.rfind('\n') + word.size() > 95) out += "\n//";
        out += " " + word;
    }
    out += "\nconst uint8_t PackedHelpText[] = {";
    for (size_t at = 0; at < packed.area.size(); ++at) {
        out += at % 12 == 0 ? "\n   " : "";
        char text[8];
        std::snprintf(text, sizeof text, " 0x%02X,", packed.area[at]);
        out += text;
    }
    out += "\n};\n\n";
    // A const object at namespace scope has internal linkage by default; this declaration makes
    // packed_help visible to other source files.
    out += "extern const dos::PackedHelp packed_help;\n";
    out += "constinit const dos::PackedHelp packed_help{\n";
    // Designated initializers must follow the order in which dos::PackedHelp declares its members,
    // so these lines cannot be reordered freely.
    out += "    .area = PackedHelpText,\n";
    out += "    .body_first = " + std::to_string(packed.body_first) + ",\n";
    out += "    .body_last = " + std::to_string(packed.body_last) + ",\n";
    char above[8];
    std::snprintf(above, sizeof above, "0x%02X", packed.first_above_words);
    out += "    .first_above_words = " + std::string(above) + ",\n";
    // The flag is only passed on: the body ends with a line end code whether it is true or false.
    out += std::string("    .final_line_feed = ") + (final_line_feed ? "true" : "false") + ",\n";
    out += "};\n\n}  // namespace ";
    out += name_space;
    out += "\n";
    return out;
}

}  // namespace helppack
