// SPDX-License-Identifier: BSD-2-Clause
// SORT's ordering: the line comparison against the reference order, and one run sorted in
// memory, with any key column and worker count, against the reference sort.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "in_memory_sort.h"
#include "line_order.h"
#include "sort_reference.h"

namespace {

// Only the direction of a comparison is compared, not its size: -7 and -1 both become -1.
int sign(int value) {
    return (value > 0) - (value < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    sort_filter::LineOrder order;
    order.key_column = input.ConsumeIntegralInRange<size_t>(0, 12);
    unsigned threads = input.ConsumeIntegralInRange<unsigned>(1, 4);
    std::vector<sort_reference::Line> lines =
        sort_reference::lines_of(input.ConsumeRemainingBytesAsString());

    // The lines back to back with their ends, and the slack the comparison may read past them.
    std::string bytes;
    std::vector<sort_filter::SortEntry> entries;
    for (const sort_reference::Line& line : lines) bytes += line.text + (line.crlf ? "\r\n" : "\n");
    // Appended before base is taken: growing the string may move its bytes, so it must not change
    // once base points into it.
    bytes.append(sort_filter::word_slack, '\0');
    const uint8_t* base = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t offset = 0;
    for (const sort_reference::Line& line : lines) {
        entries.push_back(sort_filter::make_entry(base, static_cast<uint32_t>(offset),
                                                  static_cast<uint32_t>(line.text.size()),
                                                  line.crlf, order));
        // Steps over the text and its line end: "ab" with CR LF moves the offset by 4, with LF
        // alone by 3.
        offset += line.text.size() + 1 + (line.crlf ? 1 : 0);
    }

    // Runs before sort_run() reorders the entries, while entries[i] still belongs to lines[i]. The
    // i + 1 form also copes with no lines at all.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        int got =
            sign(sort_filter::compare_lines(sort_filter::line_of(entries[i], base),
                                            sort_filter::line_of(entries[i + 1], base), order));
        int want = sign(sort_reference::compare(lines[i], lines[i + 1], order.key_column));
        if (got != want) {
            fuzzing::finding("lines " + fuzzing::visible(lines[i].text) + " and " +
                             fuzzing::visible(lines[i + 1].text) + " compare " +
                             std::to_string(got) + ", want " + std::to_string(want));
        }
    }

    sort_filter::sort_run(entries, base, order, threads);
    std::string sorted;
    // Rebuilds the text from the entries alone, so a lost, repeated or misplaced entry shows up as
    // a difference in bytes.
    for (const sort_filter::SortEntry& entry : entries) {
        sorted.append(bytes, entry.offset, entry.length);
        sorted += entry.crlf ? "\r\n" : "\n";
    }
    // The reference sorts ascending, and order.descending is not set above, so the two match only
    // while LineOrder is ascending by default.
    fuzzing::expect_bytes(sorted, sort_reference::sorted_text(lines, order.key_column, false),
                          "sorted run");
    return 0;
}
