// SPDX-License-Identifier: BSD-2-Clause
// SORT's order as its manual states it, the plain way, as the oracle of the sort tests and fuzz
// targets: lines split at LF (a CR right before it belongs to the line end), keys from the key
// column compared as folded unsigned bytes, ties by the raw bytes and then LF before CR LF.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace sort_reference {

struct Line {
    std::string text;
    bool crlf = false;
};

// A last line without a line feed gets CR LF when any line before it had one.
inline std::vector<Line> lines_of(const std::string& input) {
    std::vector<Line> lines;
    bool any_crlf = false;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        bool ended = end != std::string::npos;
        Line line{input.substr(start, ended ? end - start : std::string::npos), false};
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.crlf = true;
        } else if (!ended) {
            line.crlf = any_crlf;
        }
        any_crlf = any_crlf || line.crlf;
        lines.push_back(line);
        if (!ended) break;
        start = end + 1;
    }
    return lines;
}

inline unsigned char fold(unsigned char byte) {
    return byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte;
}

// Negative, zero or positive as a comes before, with or after b in ascending order; key_column
// counts from 0.
inline int compare(const Line& a, const Line& b, size_t key_column) {
    std::string_view a_key = a.text.size() > key_column
                                 ? std::string_view(a.text).substr(key_column)
                                 : std::string_view();
    std::string_view b_key = b.text.size() > key_column
                                 ? std::string_view(b.text).substr(key_column)
                                 : std::string_view();
    for (size_t i = 0; i < a_key.size() && i < b_key.size(); ++i) {
        int x = fold(a_key[i]);
        int y = fold(b_key[i]);
        if (x != y) return x - y;
    }
    if (a_key.size() != b_key.size()) return a_key.size() < b_key.size() ? -1 : 1;
    for (size_t i = 0; i < a.text.size() && i < b.text.size(); ++i) {
        int x = static_cast<unsigned char>(a.text[i]);
        int y = static_cast<unsigned char>(b.text[i]);
        if (x != y) return x - y;
    }
    if (a.text.size() != b.text.size()) return a.text.size() < b.text.size() ? -1 : 1;
    return static_cast<int>(a.crlf) - static_cast<int>(b.crlf);
}

inline std::string sorted_text(std::vector<Line> lines, size_t key_column, bool descending) {
    std::stable_sort(lines.begin(), lines.end(), [&](const Line& a, const Line& b) {
        int order = compare(a, b, key_column);
        return descending ? order > 0 : order < 0;
    });
    std::string text;
    for (const Line& line : lines) text += line.text + (line.crlf ? "\r\n" : "\n");
    return text;
}

// The whole input sorted; column counts from 1, as /+n gives it.
inline std::string sorted(const std::string& input, bool descending = false, size_t column = 1) {
    return sorted_text(lines_of(input), column - 1, descending);
}

}  // namespace sort_reference
