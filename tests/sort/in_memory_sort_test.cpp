// SPDX-License-Identifier: BSD-2-Clause
// The in-memory sort of a run against the plain way, a stable sort with the line order's own
// comparison, on random runs made to stress it: common prefixes, equal keys, equal lines that
// differ only in their line end, empty keys, keys from a column, with one worker and several.
#include "in_memory_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"

namespace {

using sort_filter::LineOrder;
using sort_filter::SortEntry;

struct RunShape {
    const char* name;
    std::string alphabet;
    size_t prefix_length;  // a prefix shared by every line
    size_t most_length;    // of the rest
    size_t distinct;       // 0: every line random; else drawn from this many lines
    size_t key_column;
};

void PrintTo(const RunShape& shape, std::ostream* out) {
    *out << shape.name;
}

// A run's data with the slack the sort may read past it, and an entry a line.
struct TestRun {
    std::vector<uint8_t> data;
    std::vector<SortEntry> entries;
};

TestRun make_run(const RunShape& shape, size_t lines, unsigned seed, const LineOrder& order) {
    std::mt19937 random(seed);
    std::string prefix;
    for (size_t index = 0; index < shape.prefix_length; ++index) {
        prefix += shape.alphabet[random() % shape.alphabet.size()];
    }
    auto random_line = [&] {
        std::string text = prefix;
        size_t length = random() % (shape.most_length + 1);
        for (size_t index = 0; index < length; ++index) {
            text += shape.alphabet[random() % shape.alphabet.size()];
        }
        return text;
    };
    std::vector<std::string> pool;
    for (size_t index = 0; index < shape.distinct; ++index) pool.push_back(random_line());
    TestRun run;
    struct Place {
        size_t offset, length;
        bool crlf;
    };
    std::vector<Place> places;
    for (size_t line = 0; line < lines; ++line) {
        std::string text = pool.empty() ? random_line() : pool[random() % pool.size()];
        bool crlf = random() % 3 == 0;
        places.push_back({run.data.size(), text.size(), crlf});
        run.data.insert(run.data.end(), text.begin(), text.end());
        if (crlf) run.data.push_back('\r');
        run.data.push_back('\n');
    }
    run.data.resize(run.data.size() + sort_filter::word_slack, 0);
    for (const Place& place : places) {
        run.entries.push_back(
            sort_filter::make_entry(run.data.data(), static_cast<uint32_t>(place.offset),
                                    static_cast<uint32_t>(place.length), place.crlf, order));
    }
    return run;
}

std::string lines_of(const std::vector<SortEntry>& entries, const std::vector<uint8_t>& data) {
    std::string out;
    for (const SortEntry& entry : entries) {
        out.append(reinterpret_cast<const char*>(data.data() + entry.offset), entry.length);
        out += entry.crlf ? "|CRLF\n" : "|LF\n";
    }
    return out;
}

class RunSort : public testing::TestWithParam<RunShape> {};

TEST_P(RunSort, GivesThePlainSortsOrder) {
    const RunShape& shape = GetParam();
    LineOrder order;
    order.key_column = shape.key_column;
    unsigned seed = 1;
    // Sizes below and above each way of splitting a range, with one worker and eight.
    for (size_t lines : {0, 1, 2, 11, 13, 200, 5000, 20000, 70000}) {
        for (unsigned threads : {1u, 8u}) {
            if (lines < 65536 && threads > 1) continue;
            TestRun run = make_run(shape, lines, ++seed, order);
            std::vector<SortEntry> expected = run.entries;
            std::stable_sort(
                expected.begin(), expected.end(), [&](const SortEntry& a, const SortEntry& b) {
                    return sort_filter::compare_lines(line_of(a, run.data.data()),
                                                      line_of(b, run.data.data()), order) < 0;
                });
            sort_filter::sort_run(run.entries, run.data.data(), order, threads);
            std::string got = lines_of(run.entries, run.data);
            std::string want = lines_of(expected, run.data);
            ASSERT_BYTES(got, want) << lines << " lines, " << threads << " threads";
        }
    }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Shapes, RunSort,
    testing::Values(RunShape{"RandomWords", "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ", 0, 14, 0, 0},
                    RunShape{"FoldingAndNuls", "aAbB\0\x01"s, 0, 20, 0, 0},
                    RunShape{"CommonPrefix", "aAbBzZ_", 40, 12, 0, 0},
                    RunShape{"LongPrefixAndTies", "aA", 70, 3, 0, 0},
                    RunShape{"FewDistinctLines", "abcAB ", 0, 30, 16, 0},
                    RunShape{"IdenticalLines", "xyz", 0, 30, 1, 0},
                    RunShape{"ShortLines", "aAbB\0"s, 0, 2, 0, 0},
                    RunShape{"KeysFromAColumn", "aAbB", 0, 12, 0, 5},
                    RunShape{"KeysFromAColumnWithAPrefix", "aAbB", 9, 12, 0, 4},
                    RunShape{"EveryKeyEmpty", "aAbB\xe1 "s, 0, 30, 0, 1000},
                    RunShape{"EveryKeyEmptyFewDistinct", "aAbB", 3, 30, 40, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
