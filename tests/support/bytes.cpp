// SPDX-License-Identifier: BSD-2-Clause
// The byte comparison of the tests and its window around the first difference.
#include "bytes.h"

#include <algorithm>
#include <cstdio>

namespace testing_support {

namespace {

// Bytes shown before and after the first difference: enough to place it in a line.
constexpr size_t window_before = 24;
constexpr size_t window_after = 40;

// The slice stays valid when at equals the size, as it does for the shorter side. With at = 100,
// from is 76 and 64 bytes are shown, 76 to 139; a closing "..." follows only if the string is
// longer than 140.
std::string window(std::string_view bytes, size_t at) {
    size_t from = at > window_before ? at - window_before : 0;
    std::string shown = from > 0 ? "..." : "";
    shown += visible(bytes.substr(from, at - std::min(at, from) + window_after));
    if (bytes.size() > at + window_after) shown += "...";
    return shown;
}

}  // namespace

std::string visible(std::string_view bytes) {
    std::string shown;
    // Unsigned, so that a byte such as 0xE9 compares as 233 and prints as \xe9 without sign
    // extension.
    for (unsigned char c : bytes) {
        if (c == '\r') {
            shown += "\\r";
        } else if (c == '\n') {
            // The backslash is doubled so that a real "\n" in the text cannot be mistaken for an
            // escaped newline.
            shown += "\\n";
        } else if (c == '\\') {
            shown += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text,
                                    std::string_view actual, std::string_view expected) {
    if (actual == expected) return testing::AssertionSuccess();
    size_t common = std::min(actual.size(), expected.size());
    // Only the common length is compared, as expected may be the shorter. When one side is a
    // prefix of the other, at is that length: "abc" against "abcd" differs first at byte 3.
    size_t at = static_cast<size_t>(
        std::mismatch(actual.begin(), actual.begin() + static_cast<long>(common), expected.begin())
            .first -
        actual.begin());
    return testing::AssertionFailure()
           << actual_text << " (" << actual.size() << " bytes) differs from " << expected_text
           << " (" << expected.size() << " bytes) first at byte " << at
           << "\n  got: " << window(actual, at) << "\n want: " << window(expected, at);
}

}  // namespace testing_support
