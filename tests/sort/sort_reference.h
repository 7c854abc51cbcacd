// SORT's order stated the plain way, as the tests' oracle: lines split at LF (a CR before it
// belongs to the line end), compared byte by byte with a to z folded from the key column on,
// ties by raw bytes and then LF before CR LF; a last line without an end gets the input's.
#pragma once

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace platform_tests {

struct ReferenceLine {
    std::string text;
    bool crlf = false;
};

inline std::vector<ReferenceLine> split_lines(const std::string& input) {
    std::vector<ReferenceLine> lines;
    bool any_crlf = false;
    size_t start = 0;
    while (start < input.size()) {
        size_t line_feed = input.find('\n', start);
        ReferenceLine line;
        line.text = input.substr(
            start, line_feed == std::string::npos ? std::string::npos : line_feed - start);
        if (line_feed == std::string::npos && !line.text.empty() && line.text.back() != '\r') {
            line.crlf = any_crlf;
        } else if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.crlf = true;
        }
        any_crlf = any_crlf || line.crlf;
        lines.push_back(line);
        if (line_feed == std::string::npos) break;
        start = line_feed + 1;
    }
    return lines;
}

inline std::string folded(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

// column: 1-based, as /+n gives it.
inline std::string reference_sort(const std::string& input, bool descending = false,
                                  size_t column = 1) {
    std::vector<ReferenceLine> lines = split_lines(input);
    auto key = [&](const ReferenceLine& line) {
        std::string from = line.text.size() >= column ? line.text.substr(column - 1) : "";
        // std::string compares as unsigned bytes through char_traits.
        return std::make_tuple(folded(from), line.text, line.crlf);
    };
    std::stable_sort(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
        return descending ? key(b) < key(a) : key(a) < key(b);
    });
    std::string out;
    for (const ReferenceLine& line : lines) out += line.text + (line.crlf ? "\r\n" : "\n");
    return out;
}

}  // namespace platform_tests
