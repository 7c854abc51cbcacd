// SPDX-License-Identifier: BSD-2-Clause
// Comparing byte strings in tests: on a difference, the sizes and a window of both sides around
// the first differing byte, with control bytes made visible.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace testing_support {

// Bytes with control characters made visible (\r, \n, \x1a), for failure messages.
std::string visible(std::string_view bytes);

// For EXPECT_PRED_FORMAT2: success when the bytes are equal, else where and how they differ.
testing::AssertionResult same_bytes(const char* actual_text, const char* expected_text,
                                    std::string_view actual, std::string_view expected);

}  // namespace testing_support

// The byte comparison every test uses: each side is evaluated once.
#define EXPECT_BYTES(actual, expected) \
    EXPECT_PRED_FORMAT2(testing_support::same_bytes, actual, expected)
#define ASSERT_BYTES(actual, expected) \
    ASSERT_PRED_FORMAT2(testing_support::same_bytes, actual, expected)
