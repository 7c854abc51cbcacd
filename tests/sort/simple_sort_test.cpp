// SPDX-License-Identifier: BSD-2-Clause
// The fast sort against the simple one, the DOS SORT's work, on the same inputs and budgets:
// line ends of both kinds and a last line without one, long lines, folding, reversed and from
// a column, with one worker and several. Both must give the same bytes.
#include "simple_sort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "bytes.h"
#include "external_sort.h"
#include "fake_machine.h"
#include "process.h"

namespace {

using sort_filter::LineOrder;
using testing_support::FakeMachine;
using testing_support::TempDir;

// Lines of up to longest bytes from a folding alphabet, ended by LF or CR LF as crlf_share of
// them; the last without an end now and then.
std::string random_lines(unsigned seed, size_t bytes, size_t longest, int crlf_in_four) {
    static const std::string alphabet = "aAbBzZ_ 0\x80\xe1{[";
    std::mt19937 random(seed);
    std::string input;
    while (input.size() < bytes) {
        size_t length = random() % (longest + 1);
        for (size_t index = 0; index < length; ++index) {
            input += alphabet[random() % alphabet.size()];
        }
        input += static_cast<int>(random() % 4) < crlf_in_four ? "\r\n" : "\n";
    }
    if (seed % 2 == 1) input.resize(input.size() - (input.ends_with("\r\n") ? 2 : 1));
    return input;
}

std::string fast_sort(const std::string& input, const LineOrder& order, size_t budget,
                      unsigned threads) {
    TempDir directory;
    testing_support::write_file(directory / "input", input);
    int in = open((directory / "input").c_str(), O_RDONLY);
    int out = open((directory / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    sort_filter::SortSettings settings;
    settings.order = order;
    settings.memory_budget = budget;
    settings.temporary_directory = directory.path();
    settings.threads = threads;
    std::string error;
    bool sorted = sort_filter::sort_lines(in, out, settings, error);
    close(in);
    close(out);
    EXPECT_TRUE(sorted) << error;
    return testing_support::read_file(directory / "output");
}

std::string simple_sort_of(const std::string& input, const LineOrder& order, size_t budget) {
    FakeMachine machine;
    machine.files[machine.key("C:\\WORK\\INPUT")].data = input;
    std::unique_ptr<dos::Stream> in = machine.open("C:\\WORK\\INPUT", "rb");
    std::string sorted;
    dos::OpenMode binary_write;
    binary_write.writing = true;
    binary_write.text = false;
    dos::Stream out(std::make_unique<testing_support::StringWriter>(sorted), binary_write,
                    testing_support::fake_block_size);
    simple_sort::RunFiles runs(machine, "C:\\WORK\\");
    simple_sort::Budget limits;
    limits.run = budget;
    limits.least_run = budget;
    limits.stream_block = testing_support::fake_block_size;
    std::string error;
    EXPECT_TRUE(simple_sort::sort_input(*in, out, order, runs, limits, error)) << error;
    EXPECT_TRUE(out.close());
    return sorted;
}

struct Case {
    const char* label;
    std::string input;
    LineOrder order;
};

TEST(SimpleSort, TheFastSortGivesItsBytes) {
    const std::vector<Case> cases = {
        {"short LF lines", random_lines(1, 300000, 12, 0), {}},
        {"CR LF and LF mixed", random_lines(2, 300000, 30, 2), {}},
        {"CR LF only, no last end", random_lines(3, 200000, 20, 4), {}},
        {"reversed", random_lines(5, 300000, 16, 1), {0, true}},
        {"from column 4", random_lines(6, 300000, 16, 1), {3, false}},
        {"long lines", random_lines(7, 400000, 9000, 1), {}},
        {"an empty input", "", {}},
        {"empty lines first", "\n\r\nb\r\n\na", {}},
        // The CR of a CR LF whose LF the input lost at its very end.
        {"a last CR after CR LF", "b\r\na\r", {}},
        {"a last CR after LF", "b\na\r", {}},
        {"a last CR alone", "\r", {}},
    };
    for (const Case& test : cases) {
        for (size_t budget : {size_t{64} << 10, size_t{1} << 20}) {
            std::string want = simple_sort_of(test.input, test.order, budget);
            for (unsigned threads : {1u, 4u}) {
                std::string got = fast_sort(test.input, test.order, budget, threads);
                EXPECT_BYTES(got, want)
                    << test.label << ", budget " << budget << ", " << threads << " workers";
            }
        }
    }
}

}  // namespace
