// SPDX-License-Identifier: BSD-2-Clause
// The whole sort within small memory budgets, so that runs spill to temporary files and merge
// in passes, or an input of long lines is sorted where it lies: the output is the reference sort
// of the input, byte for byte, a permutation of its lines in order.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "external_sort.h"
#include "fuzz_support.h"
#include "sort_reference.h"
#include "sort_settings.h"

namespace {

// The largest input a case builds: many times any budget tried, so that merges take passes.
constexpr size_t largest_input = size_t{1} << 20;

int memory_file(const std::string& bytes) {
    int fd = memfd_create("sort-fuzz", 0);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) std::abort();
        done += static_cast<size_t>(written);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
    return fd;
}

std::string contents(int fd) {
    std::string bytes;
    if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
    char block[65536];
    ssize_t count;
    while ((count = read(fd, block, sizeof block)) > 0) bytes.append(block, count);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    sort_filter::SortSettings settings;
    settings.order.key_column = input.ConsumeIntegralInRange<size_t>(0, 6);
    settings.order.descending = input.ConsumeBool();
    settings.threads = input.ConsumeIntegralInRange<unsigned>(1, 2);
    settings.memory_budget = sort_filter::smallest_memory_budget
                             << input.ConsumeIntegralInRange<int>(0, 2);
    size_t copies = input.ConsumeIntegralInRange<size_t>(1, 64);
    std::string block = input.ConsumeRemainingBytesAsString();
    // The block again and again, each copy behind a line of its own number, so that lines
    // repeat and differ at once.
    std::string text;
    for (size_t copy = 0; copy < copies && text.size() < largest_input; ++copy) {
        if (copy > 0) text += std::to_string(copy) + "\n";
        text += block;
        if (copy + 1 < copies && !text.empty() && text.back() != '\n') text += '\n';
    }

    int in = memory_file(text);
    int out = memory_file("");
    std::string error;
    bool sorted = sort_filter::sort_lines(in, out, settings, error);
    std::string result = contents(out);
    close(in);
    close(out);
    if (!sorted) fuzzing::finding("the sort failed: " + error);
    fuzzing::expect_bytes(
        result,
        sort_reference::sorted_text(sort_reference::lines_of(text), settings.order.key_column,
                                    settings.order.descending),
        "sorted output");
    return 0;
}
