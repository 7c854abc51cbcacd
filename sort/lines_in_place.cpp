// SPDX-License-Identifier: BSD-2-Clause
// Long lines sorted where they lie in the input file, found with memchr, compared with pread,
// copied out in order.
#include "lines_in_place.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "file_lines.h"

namespace sort_filter {
namespace {

constexpr size_t largest_piece = 1 << 20;
constexpr size_t largest_scratch = 128 << 10;
// Lines in a run of the arena below which a run's copy through a temporary file costs more than
// finding and comparing its lines where they lie: 16 KiB lines for the default budget.
constexpr size_t most_lines_a_run = 4096;
// What comparisons may read beyond their first pieces (256 bytes of each line), in times the
// input: past it lines share long stretches (identical lines, long common beginnings), which the
// runs in memory sort at memory speed.
constexpr uint64_t comparison_reads = 2;
constexpr uint64_t first_pieces = uint64_t{2} * 256;

// A line of the input and the first folded word of its key.
struct PlacedLine {
    uint64_t key;
    FileLine line;
};

struct ReadFailed {
    int error_number;
};
struct TooCostly {};

class InPlaceSort {
public:
    InPlaceSort(int input, std::span<uint8_t> arena, const LineOrder& order)
        : input_(input), order_(order) {
        // Multiples of 64 keep the entries after them as aligned as the arena.
        size_t quarter = arena.size() / 4 & ~size_t{63};
        piece_ = {arena.data(), std::min(quarter, largest_piece)};
        scratch_ = {piece_.data() + piece_.size(), std::min(quarter, largest_scratch)};
        uint8_t* entries = scratch_.data() + scratch_.size();
        lines_ = reinterpret_cast<PlacedLine*>(entries);
        capacity_ = static_cast<size_t>(arena.data() + arena.size() - entries) / sizeof(PlacedLine);
        shortest_average_ = std::max<uint64_t>(arena.size() / most_lines_a_run, 2);
    }

    InPlace run(BlockWriter& out, std::string& error);

private:
    InPlace find_lines(std::string& error);
    bool add(uint64_t offset, uint64_t length, bool crlf);
    bool load_keys();
    void sort_lines();
    bool write_lines(BlockWriter& out, std::string& error);
    // Whether the lines so far are too short on average for bytes of input.
    bool too_short(uint64_t bytes) const { return (count_ - 1) * shortest_average_ > bytes; }

    int input_;
    const LineOrder& order_;
    std::span<uint8_t> piece_;
    std::span<uint8_t> scratch_;
    PlacedLine* lines_;
    size_t capacity_;
    uint64_t shortest_average_;
    size_t count_ = 0;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
    // The last line when the input ends without its line end: the bytes supplied for it.
    uint64_t unended_offset_ = UINT64_MAX;
    const char* supplied_end_ = "";
};

bool InPlaceSort::add(uint64_t offset, uint64_t length, bool crlf) {
    if (count_ == capacity_) return false;
    lines_[count_++] = {0, {offset, length, crlf}};
    return true;
}

// Reads the input through, making an entry a line with its end as the runs in memory take it.
InPlace InPlaceSort::find_lines(std::string& error) {
    uint64_t line_start = start_;
    uint64_t position = start_;
    uint8_t previous = 0;
    bool saw_crlf = false;
    for (;;) {
        long count = read_some(input_, piece_.data(), piece_.size());
        if (count < 0) {
            error = failure_text("cannot read the input", errno);
            return InPlace::failed;
        }
        if (count == 0) break;
        size_t size = static_cast<size_t>(count);
        for (size_t from = 0; from < size;) {
            const void* found = std::memchr(piece_.data() + from, '\n', size - from);
            if (found == nullptr) break;
            size_t at = static_cast<size_t>(static_cast<const uint8_t*>(found) - piece_.data());
            uint64_t line_feed = position + at;
            uint64_t length = line_feed - line_start;
            uint8_t before = at > 0 ? piece_[at - 1] : previous;
            bool crlf = ends_in_crlf(length, before);
            saw_crlf = saw_crlf || crlf;
            if (!add(line_start, length - (crlf ? 1 : 0), crlf)) return InPlace::declined;
            line_start = line_feed + 1;
            from = at + 1;
        }
        previous = piece_[size - 1];
        position += size;
        if (count_ > 0 && too_short(position - start_)) return InPlace::declined;
    }
    end_ = position;
    if (line_start < end_) {
        // A last line without an end gets one (supplied_line_end); a CR at the very end is
        // the start of its CR LF.
        uint64_t length = end_ - line_start;
        bool crlf = previous == carriage_return || saw_crlf;
        if (previous == carriage_return) --length;
        if (!add(line_start, length, crlf)) return InPlace::declined;
        unended_offset_ = line_start;
        supplied_end_ = supplied_line_end(saw_crlf, previous);
    }
    return count_ > 0 && too_short(end_ - start_) ? InPlace::declined : InPlace::sorted;
}

bool InPlaceSort::load_keys() {
    for (size_t index = 0; index < count_; ++index) {
        PlacedLine& placed = lines_[index];
        size_t key_bytes = key_length(placed.line.length, order_);
        if (key_bytes == 0) continue;
        uint8_t word[8 + word_slack] = {};
        size_t count = std::min<size_t>(key_bytes, 8);
        if (!pread_all(input_, word, count, placed.line.offset + order_.key_column)) return false;
        placed.key = key_word(word, key_bytes, 0);
    }
    return true;
}

// Lines whose first key words differ are ordered by them; the others by the lines in the file.
void InPlaceSort::sort_lines() {
    FileLines file(input_, scratch_);
    uint64_t comparisons = count_ * std::bit_width(count_);
    uint64_t allowance = comparison_reads * (end_ - start_) + comparisons * first_pieces;
    auto before = [&](const PlacedLine& a, const PlacedLine& b) {
        if (a.key != b.key) return (a.key < b.key) != order_.descending;
        int result = 0;
        if (!file.compare(a.line, b.line, order_, result)) throw ReadFailed{errno};
        if (file.bytes_read() > allowance) throw TooCostly{};
        return result < 0;
    };
    std::sort(lines_, lines_ + count_, before);
}

bool InPlaceSort::write_lines(BlockWriter& out, std::string& error) {
    for (size_t index = 0; index < count_; ++index) {
        const FileLine& line = lines_[index].line;
        bool unended = line.offset == unended_offset_;
        uint64_t end = unended ? end_ : line.end();
        if (!copy_range(input_, line.offset, end - line.offset, piece_, out, "the input", error)) {
            return false;
        }
        // The range's last byte is the last of its last piece. A line end gone from it means the
        // file was written over while it was sorted: its lines are no longer where they were.
        size_t last_piece = static_cast<size_t>((end - line.offset - 1) % piece_.size());
        if (!unended && piece_[last_piece] != '\n') {
            error = "the input changed while it was sorted";
            return false;
        }
        if (unended &&
            !out.put(reinterpret_cast<const uint8_t*>(supplied_end_), std::strlen(supplied_end_))) {
            error = out.error();
            return false;
        }
    }
    if (out.flush()) return true;
    error = out.error();
    return false;
}

InPlace InPlaceSort::run(BlockWriter& out, std::string& error) {
    off_t position = lseek(input_, 0, SEEK_CUR);
    if (position < 0) return InPlace::declined;
    start_ = static_cast<uint64_t>(position);
    InPlace found = find_lines(error);
    if (found == InPlace::sorted) {
        if (!load_keys()) {
            error = failure_text("cannot read the input", errno);
            return InPlace::failed;
        }
        try {
            sort_lines();
        } catch (const ReadFailed& failure) {
            error = failure_text("cannot read the input", failure.error_number);
            return InPlace::failed;
        } catch (const TooCostly&) {
            found = InPlace::declined;
        }
    }
    if (found == InPlace::sorted) return write_lines(out, error) ? found : InPlace::failed;
    if (found == InPlace::failed) return found;
    if (lseek(input_, position, SEEK_SET) != position) {
        error = failure_text("cannot read the input", errno);
        return InPlace::failed;
    }
    return InPlace::declined;
}

}  // namespace

InPlace sort_in_place(int input, std::span<uint8_t> arena, const LineOrder& order, BlockWriter& out,
                      std::string& error) {
    return InPlaceSort(input, arena, order).run(out, error);
}

}  // namespace sort_filter
