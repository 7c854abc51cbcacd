// SPDX-License-Identifier: BSD-2-Clause
// Where two lines first differ, against the plain comparison of the line order: on pairs of
// lines made to differ in case only, in their line ends only, by a prefix, or past a key column
// that one of them does not reach; and the same place found when the search starts later.
#include "line_order.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using sort_filter::Difference;
using sort_filter::LineOrder;
using sort_filter::LineView;

struct TestLine {
    std::string text;
    bool crlf;
};

// A line near base: the same, in other case, cut short, longer, or with its other line end.
TestLine variant_of(const TestLine& base, std::mt19937& random) {
    TestLine line = base;
    switch (random() % 6) {
        case 0:
            for (char& c : line.text) {
                if (random() % 3 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            }
            break;
        case 1:
            line.crlf = !line.crlf;
            break;
        case 2:
            line.text.resize(random() % (line.text.size() + 1));
            break;
        case 3:
            line.text += static_cast<char>("aA\0\xff_"[random() % 5]);
            break;
        case 4:
            if (!line.text.empty()) line.text[random() % line.text.size()] ^= 1;
            break;
        default:
            break;
    }
    return line;
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(LineOrder, FirstDifferenceOrdersAsTheFullComparison) {
    std::mt19937 random(7);
    const std::string alphabet = "abAB_ \x80z";
    for (size_t key_column : {size_t{0}, size_t{3}, size_t{20}}) {
        LineOrder order;
        order.key_column = key_column;
        for (int pair = 0; pair < 20000; ++pair) {
            TestLine base{"", random() % 2 == 0};
            size_t length = random() % 30;
            for (size_t index = 0; index < length; ++index) {
                base.text += alphabet[random() % alphabet.size()];
            }
            TestLine a = variant_of(base, random);
            TestLine b = variant_of(base, random);
            // The slack a line in memory has after it, which the comparisons may read.
            std::string a_bytes = a.text + std::string(sort_filter::word_slack, 'q');
            std::string b_bytes = b.text + std::string(sort_filter::word_slack, 'Q');
            LineView a_view{reinterpret_cast<const uint8_t*>(a_bytes.data()), a.text.size(),
                            a.crlf};
            LineView b_view{reinterpret_cast<const uint8_t*>(b_bytes.data()), b.text.size(),
                            b.crlf};
            int expected = sign(sort_filter::compare_lines(a_view, b_view, order));
            Difference difference = sort_filter::first_difference(a_view, b_view, order);
            int got = difference.place == sort_filter::no_difference
                          ? 0
                          : sign(static_cast<int>(difference.a_value) -
                                 static_cast<int>(difference.b_value));
            ASSERT_EQ(got, expected)
                << "\"" << a.text << "\" against \"" << b.text << "\", from " << key_column;
            ASSERT_TRUE(got == 0 || difference.a_value != difference.b_value);
            uint64_t from = difference.place == sort_filter::no_difference
                                ? a.text.size() + b.text.size() + 3
                                : difference.place;
            Difference later =
                sort_filter::first_difference(a_view, b_view, order, random() % (from + 1));
            ASSERT_EQ(later.place, difference.place)
                << "\"" << a.text << "\" against \"" << b.text << "\"";
            ASSERT_EQ(later.a_value, difference.a_value);
            ASSERT_EQ(later.b_value, difference.b_value);
        }
    }
}

}  // namespace
