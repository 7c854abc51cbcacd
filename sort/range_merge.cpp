// SPDX-License-Identifier: BSD-2-Clause
// The parallel merge. Splitters are lines taken at even places of every run and put in order;
// each one's place in each run is found by a binary search over the run's bytes, so a range's
// place in the output is the sum of its parts' sizes before it, known before anything is merged.
#include "range_merge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "block_io.h"
#include "buffer_sizes.h"
#include "file_lines.h"
#include "piece_compare.h"
#include "run_coding.h"

namespace sort_filter {
namespace {

// Candidates sampled for each splitter wanted: more make the ranges more even.
constexpr size_t samples_a_range = 16;
// Candidates sampled from every run for each splitter wanted, however small its share: a run's
// middle line alone says nothing of where its other lines lie, and runs sampled once each
// give ranges far apart in size.
constexpr size_t samples_a_run = 2;
// Ranges smaller than this on average are not worth a worker.
constexpr uint64_t smallest_range = uint64_t{1} << 20;
constexpr size_t scratch_size = size_t{64} << 10;

struct Candidate {
    FileLine line;
    uint64_t weight;  // bytes of its run it stands for
};

// The first line start in [lo, hi) whose line does not go before splitter (with past_equal, whose
// line goes after it), or hi (a line start or the run's end) when there is none; the run begins
// at run_begin.
bool lower_bound(FileLines& lines, uint64_t run_begin, uint64_t lo, uint64_t hi,
                 const FileLine& splitter, const LineOrder& order, bool past_equal,
                 uint64_t& found) {
    // Every line that starts before lo goes before the splitter; lo need not be a line start.
    uint64_t probe_end = hi;
    while (lo < hi) {
        uint64_t middle = lo + (probe_end - lo) / 2;
        uint64_t start = 0;
        if (!lines.next_line_start(run_begin, middle, hi, start)) return false;
        if (start >= hi) {
            probe_end = middle;  // no line starts in [middle, hi): look lower
            if (probe_end > lo) continue;
            break;  // none in [lo, hi) at all
        }
        int result = 0;
        if (!lines.compare_at(start, hi, splitter, order, result)) return false;
        if (result < 0 || (past_equal && result == 0)) {
            lo = start + 1;
        } else {
            hi = start;
        }
        probe_end = hi;
    }
    found = hi;
    return true;
}

// Merges the sorted lists that make up candidates, list_ends giving where each ends, into one
// sorted list, two lists at a time. False on a failed read.
bool merge_lists(FileLines& lines, const LineOrder& order, std::vector<Candidate>& candidates,
                 std::vector<size_t> list_ends) {
    std::vector<Candidate> merged;
    while (list_ends.size() > 1) {
        std::vector<size_t> merged_ends;
        merged.clear();
        size_t begin = 0;
        for (size_t list = 0; list < list_ends.size(); list += 2) {
            size_t middle = list_ends[list];
            size_t end = list + 1 < list_ends.size() ? list_ends[list + 1] : middle;
            size_t left = begin;
            size_t right = middle;
            while (left < middle && right < end) {
                int result = 0;
                if (!lines.compare(candidates[right].line, candidates[left].line, order, result)) {
                    return false;
                }
                merged.push_back(result < 0 ? candidates[right++] : candidates[left++]);
            }
            merged.insert(merged.end(), candidates.begin() + left, candidates.begin() + middle);
            merged.insert(merged.end(), candidates.begin() + right, candidates.begin() + end);
            merged_ends.push_back(end);
            begin = end;
        }
        candidates.swap(merged);
        list_ends = std::move(merged_ends);
    }
    return true;
}

// Candidates sampled at even places of every run, each standing for its share of the run's
// bytes; each run's are in the order already, and list_ends says where each run's end.
bool sample_candidates(FileLines& lines, std::span<const Run> runs, size_t slices, uint64_t total,
                       std::vector<Candidate>& candidates, std::vector<size_t>& list_ends) {
    size_t wanted = slices * samples_a_range;
    for (const Run& run : runs) {
        uint64_t samples = std::max<uint64_t>(slices * samples_a_run, wanted * run.size / total);
        for (uint64_t sample = 0; sample < samples && run.size > 0; ++sample) {
            uint64_t end = run.offset + run.size;
            uint64_t start = 0;
            uint64_t position = run.offset + (2 * sample + 1) * run.size / (2 * samples);
            if (!lines.next_line_start(run.offset, position, end, start)) return false;
            if (start >= end) continue;
            Candidate candidate{{}, run.size / samples};
            if (!lines.line_at(start, end, candidate.line)) return false;
            candidates.push_back(candidate);
        }
        list_ends.push_back(candidates.size());
    }
    return true;
}

// Up to slices - 1 splitters from the sorted candidates, at even shares of the bytes.
std::vector<FileLine> choose_splitters(const std::vector<Candidate>& candidates, size_t slices,
                                       uint64_t total) {
    std::vector<FileLine> splitters;
    uint64_t covered = 0;
    for (const Candidate& candidate : candidates) {
        if (splitters.size() + 1 == slices) break;
        covered += candidate.weight;
        if (covered * slices >= (splitters.size() + 1) * total) {
            splitters.push_back(candidate.line);
        }
    }
    return splitters;
}

// last: the end of the splitters from first on that are equal to splitters[first].
bool equal_splitters_end(FileLines& lines, const std::vector<FileLine>& splitters, size_t first,
                         const LineOrder& order, size_t& last) {
    last = first + 1;
    for (int result = 0; last < splitters.size(); ++last) {
        if (!lines.compare(splitters[last], splitters[first], order, result)) return false;
        if (result != 0) break;
    }
    return true;
}

// Each splitter's place in each run, into the bounds between the first row and the last.
bool place_splitters(FileLines& lines, std::span<const Run> runs, size_t slices,
                     const LineOrder& order, const std::vector<FileLine>& splitters,
                     std::vector<uint64_t>& bounds) {
    size_t count = runs.size();
    // Lines equal to a splitter are the same bytes, so they may go to either side: where
    // several splitters are equal, their lines are shared out evenly among those ranges.
    for (size_t first = 0; first < splitters.size();) {
        size_t last = 0;
        if (!equal_splitters_end(lines, splitters, first, order, last)) return false;
        size_t equal_splitters = last - first;
        uint64_t line_size = splitters[first].end() - splitters[first].offset;
        for (size_t run = 0; run < count; ++run) {
            uint64_t end = bounds[slices * count + run];
            uint64_t low = 0;
            uint64_t high = 0;
            if (!lower_bound(lines, runs[run].offset, bounds[first * count + run], end,
                             splitters[first], order, false, low)) {
                return false;
            }
            if (equal_splitters > 1 && !lower_bound(lines, runs[run].offset, low, end,
                                                    splitters[first], order, true, high)) {
                return false;
            }
            uint64_t equal_lines = high > low ? (high - low) / line_size : 0;
            for (size_t index = 0; index < equal_splitters; ++index) {
                bounds[(first + 1 + index) * count + run] =
                    low + equal_lines * index / equal_splitters * line_size;
            }
        }
        first = last;
    }
    // Ranges without a splitter of their own are empty.
    for (size_t slice = splitters.size() + 1; slice < slices; ++slice) {
        for (size_t run = 0; run < count; ++run) {
            bounds[slice * count + run] = bounds[slices * count + run];
        }
    }
    return true;
}

// Ranges of front-coded runs, cut at the same splitters as plain runs but found through each
// run's block index: a binary search over the lines that start its blocks, then the one block
// before the place decoded.
class CodedCutter {
public:
    CodedCutter(int fd, FileLines& lines, const LineOrder& order)
        : fd_(fd), lines_(lines), order_(order) {}

    // A line's place in a run: where its count starts, where decoding must start to reach it,
    // its number and the run's bytes, decoded, before it.
    struct Place {
        uint64_t offset;
        uint64_t decode_from;
        uint64_t line;
        uint64_t decoded;
    };

    static Place block_place(const RunIndex& index, size_t block) {
        const BlockStart& start = index[block];
        return {start.offset, start.offset, start.line, start.decoded};
    }

    // The line that starts a block, its count (zero) left out.
    bool block_line(const RunIndex& index, size_t block, FileLine& line) {
        return lines_.line_at(index[block].offset + 1, index[block + 1].offset, line);
    }

    // Holds the splitter's bytes for the comparisons within blocks, where they are few enough.
    bool hold_splitter(const FileLine& splitter) {
        splitter_ = splitter;
        held_ = splitter.length <= held_splitter_limit;
        if (!held_) return true;
        splitter_text_.assign(static_cast<size_t>(splitter.length) + word_slack, 0);
        return pread_all(fd_, splitter_text_.data(), static_cast<size_t>(splitter.length),
                         splitter.offset);
    }

    // The first line of the run that does not go before the held splitter (with past_equal,
    // that goes after it).
    bool lower_bound(const RunIndex& index, bool past_equal, Place& found) {
        size_t low = 0;
        size_t high = index.size() - 1;  // blocks; the last entry is the run's end
        while (low < high) {
            size_t middle = low + (high - low) / 2;
            int result = 0;
            if (!lines_.compare_at(index[middle].offset + 1, index[middle + 1].offset, splitter_,
                                   order_, result)) {
                return false;
            }
            if (result < 0 || (past_equal && result == 0)) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (low == 0) {
            found = block_place(index, 0);
            return true;
        }
        // Every line of the block before goes before; its first line is known to.
        return find_in_block(index, low - 1, found, [&](const LineView& line, uint64_t) {
            int result = compare_with_splitter(line);
            return past_equal ? result > 0 : result >= 0;
        });
    }

    // The place of the run's line of number wanted (its end for one past its last).
    bool line_place(const RunIndex& index, uint64_t wanted, Place& found) {
        auto after = std::upper_bound(
            index.begin(), index.end() - 1, wanted,
            [](uint64_t line, const BlockStart& start) { return line < start.line; });
        size_t block = static_cast<size_t>(after - index.begin());
        if (block == 0 || index[block - 1].line == wanted) {
            found = block_place(index, block == 0 ? 0 : block - 1);
            return true;
        }
        return find_in_block(index, block - 1, found,
                             [&](const LineView&, uint64_t line) { return line >= wanted; });
    }

private:
    // The splitter's bytes for compare_through(): held, or read from the file.
    struct Fetch {
        const uint8_t* line;
        CodedCutter& cutter;
        const uint8_t* a(uint64_t position, size_t) { return line + position; }
        const uint8_t* b(uint64_t position, size_t count) {
            if (cutter.held_) return cutter.splitter_text_.data() + position;
            cutter.piece_.resize(count + word_slack);
            return pread_all(cutter.fd_, cutter.piece_.data(), count,
                             cutter.splitter_.offset + position)
                       ? cutter.piece_.data()
                       : nullptr;
        }
        static uint64_t within(uint64_t /*a*/, uint64_t /*b*/, uint64_t piece) { return piece; }
    };

    int compare_with_splitter(const LineView& line) {
        Fetch fetch{line.text, *this};
        PieceSource<Fetch> source(fetch, held_splitter_limit);
        int result = compare_through(source, uint64_t{line.length}, line.crlf, splitter_.length,
                                     splitter_.crlf, order_);
        if (source.failed()) failed_ = true;
        return order_.descending ? -result : result;
    }

    // Decodes the block's lines after its first, until one for which wanted(line, number) holds;
    // found is its place, or the next block's start when none does.
    template <typename Wanted>
    bool find_in_block(const RunIndex& index, size_t block, Place& found, Wanted wanted) {
        found = block_place(index, block + 1);
        uint64_t begin = index[block].offset;
        uint64_t count = index[block + 1].line - index[block].line;
        if (count < 2) return true;
        size_t size = static_cast<size_t>(index[block + 1].offset - begin);
        bytes_.resize(size);
        if (!pread_all(fd_, bytes_.data(), size, begin)) return false;
        line_.assign(coded_hold_limit + 1 + word_slack, 0);
        size_t at = 0;
        size_t held = 0;
        uint64_t decoded = index[block].decoded;
        for (uint64_t number = index[block].line; number < index[block].line + count; ++number) {
            size_t shared = 0;
            size_t used = read_shared(bytes_.data() + at, size - at, shared);
            const auto* line_feed = static_cast<const uint8_t*>(
                used == 0 ? nullptr
                          : std::memchr(bytes_.data() + at + used, '\n', size - at - used));
            size_t rest = line_feed == nullptr
                              ? 0
                              : static_cast<size_t>(line_feed - (bytes_.data() + at + used));
            if (line_feed == nullptr || shared > held || shared + rest > coded_hold_limit) {
                errno = EIO;  // not as the run was written
                return false;
            }
            std::memcpy(line_.data() + shared, bytes_.data() + at + used, rest + 1);
            size_t length = shared + rest;
            bool crlf = ends_in_crlf(line_.data(), length);
            LineView view{line_.data(), crlf ? length - 1 : length, crlf};
            if (number > index[block].line && wanted(view, number)) {
                found = {begin + at, begin, number, decoded};
                return !failed_;
            }
            if (failed_) return false;
            held = length;
            decoded += length + 1;
            at += used + rest + 1;
        }
        return !failed_;
    }

    // Splitters up to this long are held in memory while they are compared within blocks.
    static constexpr uint64_t held_splitter_limit = uint64_t{64} << 10;

    int fd_;
    FileLines& lines_;
    const LineOrder& order_;
    FileLine splitter_;
    bool held_ = false;
    bool failed_ = false;
    std::vector<uint8_t> splitter_text_;
    std::vector<uint8_t> piece_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> line_;
};

// Candidates at the starts of blocks spread evenly over the decoded bytes of every coded run. A
// block holds 32 KiB of coded bytes but as many decoded bytes as its lines share, so each
// candidate stands for the decoded bytes of its run from halfway to the candidate before it to
// halfway to the one after, as the index tells them: an even share of the samples, or of the
// blocks, would stand for shares as far apart as the lines' sharing, and give ranges as uneven.
// Each run's places are offset by a fraction of their own, so that a splitter's place in every
// run is not near the same sample of each, where the runs' errors would add up instead of
// cancelling out.
bool sample_coded(CodedCutter& cutter, std::span<const RunIndex> indexes, size_t slices,
                  uint64_t total, std::vector<Candidate>& candidates,
                  std::vector<size_t>& list_ends) {
    size_t wanted = slices * samples_a_range;
    std::vector<size_t> taken;
    double offset = 0.5;
    for (const RunIndex& index : indexes) {
        uint64_t blocks = index.size() - 1;
        uint64_t decoded = index.back().decoded;
        uint64_t samples = std::max<uint64_t>(slices * samples_a_run, wanted * decoded / total);
        samples = std::min(samples, blocks);
        taken.clear();
        for (uint64_t sample = 0; sample < samples; ++sample) {
            // The block that holds the sample's place among the run's decoded bytes.
            auto place =
                static_cast<uint64_t>((static_cast<double>(sample) + offset) *
                                      static_cast<double>(decoded) / static_cast<double>(samples));
            auto after = std::upper_bound(
                index.begin() + 1, index.end() - 1, place,
                [](uint64_t at, const BlockStart& start) { return at < start.decoded; });
            size_t block = static_cast<size_t>(after - index.begin()) - 1;
            if (taken.empty() || taken.back() != block) taken.push_back(block);
        }
        offset += 0.6180339887498949;  // the golden ratio's fraction: no two runs alike
        if (offset >= 1) offset -= 1;
        for (size_t at = 0; at < taken.size(); ++at) {
            uint64_t here = index[taken[at]].decoded;
            uint64_t from = at == 0 ? 0 : (index[taken[at - 1]].decoded + here) / 2;
            uint64_t to =
                at + 1 == taken.size() ? decoded : (here + index[taken[at + 1]].decoded) / 2;
            Candidate candidate{{}, to - from};
            if (!cutter.block_line(index, taken[at], candidate.line)) return false;
            candidates.push_back(candidate);
        }
        list_ends.push_back(candidates.size());
    }
    return true;
}

// Where each range begins in each coded run: places[slice * runs + run], with one more row for
// the runs' ends. Splitters equal to one another share the lines equal to them out evenly.
bool place_coded(CodedCutter& cutter, FileLines& lines, std::span<const RunIndex> indexes,
                 size_t slices, const LineOrder& order, const std::vector<FileLine>& splitters,
                 std::vector<CodedCutter::Place>& places) {
    size_t count = indexes.size();
    for (size_t run = 0; run < count; ++run) {
        places[run] = CodedCutter::block_place(indexes[run], 0);
        places[slices * count + run] =
            CodedCutter::block_place(indexes[run], indexes[run].size() - 1);
    }
    for (size_t first = 0; first < splitters.size();) {
        size_t last = 0;
        if (!equal_splitters_end(lines, splitters, first, order, last)) return false;
        size_t equal_splitters = last - first;
        if (!cutter.hold_splitter(splitters[first])) return false;
        for (size_t run = 0; run < count; ++run) {
            CodedCutter::Place low{};
            if (!cutter.lower_bound(indexes[run], false, low)) return false;
            places[(first + 1) * count + run] = low;
            if (equal_splitters == 1) continue;
            CodedCutter::Place high{};
            if (!cutter.lower_bound(indexes[run], true, high)) return false;
            for (size_t index = 1; index < equal_splitters; ++index) {
                uint64_t line = low.line + (high.line - low.line) * index / equal_splitters;
                if (!cutter.line_place(indexes[run], line,
                                       places[(first + 1 + index) * count + run])) {
                    return false;
                }
            }
        }
        first = last;
    }
    for (size_t slice = splitters.size() + 1; slice < slices; ++slice) {
        for (size_t run = 0; run < count; ++run) {
            places[slice * count + run] = places[slices * count + run];
        }
    }
    return true;
}

}  // namespace

bool cut_into_ranges(int fd, std::span<const Run> runs, size_t slices, const LineOrder& order,
                     std::span<uint8_t> scratch, std::vector<uint64_t>& bounds,
                     std::string& error) {
    size_t count = runs.size();
    bounds.assign((slices + 1) * count, 0);
    uint64_t total = 0;
    for (size_t run = 0; run < count; ++run) {
        bounds[run] = runs[run].offset;
        bounds[slices * count + run] = runs[run].offset + runs[run].size;
        total += runs[run].size;
    }
    if (slices < 2 || total == 0) return true;
    FileLines lines(fd, scratch);
    std::vector<Candidate> candidates;
    std::vector<size_t> list_ends;
    if (!sample_candidates(lines, runs, slices, total, candidates, list_ends) ||
        !merge_lists(lines, order, candidates, list_ends) ||
        !place_splitters(lines, runs, slices, order, choose_splitters(candidates, slices, total),
                         bounds)) {
        error = failure_text("cannot read a temporary file", errno);
        return false;
    }
    return true;
}

size_t range_merge_fan_in(size_t memory, unsigned threads) {
    size_t part = memory / std::max(threads, 1u);
    size_t write_size = write_buffer_size(part);
    return merge_fan_in(part > write_size ? part - write_size : 0);
}

namespace {

// One worker's range: its part of every run, its place in the target, its share of memory.
struct Slice {
    std::vector<Run> runs;
    uint64_t offset = 0;
    uint64_t size = 0;
    std::span<uint8_t> memory;
    bool done = false;
    std::string error;
};

// The slices between the bounds, each a part of memory of part bytes. Gives the bytes of all.
uint64_t make_slices(std::span<const Run> runs, const std::vector<uint64_t>& bounds,
                     std::span<uint8_t> memory, size_t part, std::vector<Slice>& work) {
    size_t count = runs.size();
    uint64_t offset = 0;
    for (size_t slice = 0; slice < work.size(); ++slice) {
        Slice& piece = work[slice];
        piece.offset = offset;
        for (size_t run = 0; run < count; ++run) {
            uint64_t begin = bounds[slice * count + run];
            uint64_t size = bounds[(slice + 1) * count + run] - begin;
            if (size > 0) piece.runs.push_back({begin, size});
            piece.size += size;
        }
        piece.memory = memory.subspan(slice * part, part);
        offset += piece.size;
    }
    return offset;
}

// The slices of coded runs, cut at splitters chosen from their blocks' first lines. Gives the
// bytes of all, decoded, or false with error set.
bool make_coded_slices(const RangeMerge& merge, std::span<uint8_t> scratch, size_t part,
                       std::vector<Slice>& work, uint64_t& total, std::string& error) {
    size_t count = merge.runs.size();
    size_t slices = work.size();
    FileLines lines(merge.run_fd, scratch);
    CodedCutter cutter(merge.run_fd, lines, merge.order);
    std::vector<CodedCutter::Place> places((slices + 1) * count);
    uint64_t decoded = 0;
    for (const RunIndex& index : merge.indexes) decoded += index.back().decoded;
    std::vector<FileLine> splitters;
    if (slices > 1 && decoded > 0) {
        std::vector<Candidate> candidates;
        std::vector<size_t> list_ends;
        if (!sample_coded(cutter, merge.indexes, slices, decoded, candidates, list_ends) ||
            !merge_lists(lines, merge.order, candidates, list_ends)) {
            error = failure_text("cannot read a temporary file", errno);
            return false;
        }
        splitters = choose_splitters(candidates, slices, decoded);
    }
    if (!place_coded(cutter, lines, merge.indexes, slices, merge.order, splitters, places)) {
        error = failure_text("cannot read a temporary file", errno);
        return false;
    }
    uint64_t offset = 0;
    for (size_t slice = 0; slice < slices; ++slice) {
        Slice& piece = work[slice];
        piece.offset = offset;
        for (size_t run = 0; run < count; ++run) {
            const CodedCutter::Place& begin = places[slice * count + run];
            const CodedCutter::Place& end = places[(slice + 1) * count + run];
            if (end.offset > begin.offset) {
                piece.runs.push_back(
                    {begin.offset, end.offset - begin.offset, true, begin.decode_from});
            }
            piece.size += end.decoded - begin.decoded;
        }
        piece.memory = merge.memory.subspan(slice * part, part);
        offset += piece.size;
    }
    total = offset;
    return true;
}

// Merges one slice into its place; behind, when given, writes for it.
void merge_slice(const RangeMerge& merge, size_t write_size, WriteBehind* behind, Slice& piece) {
    BlockWriter writer(merge.target_fd, piece.memory.data(), write_size, merge.what);
    writer.start_at(merge.target_offset + piece.offset);
    if (behind != nullptr) writer.write_behind(*behind);
    if (merge_runs(merge.run_fd, piece.runs, piece.memory.subspan(write_size), merge.order, writer,
                   piece.error)) {
        if (writer.flush()) {
            piece.done = true;
        } else {
            piece.error = writer.error();
        }
    }
}

}  // namespace

bool merge_in_ranges(const RangeMerge& merge, uint64_t& total, std::string& error) {
    unsigned threads = std::max(merge.threads, 1u);
    bool coded = !merge.indexes.empty();
    uint64_t bytes = 0;
    if (coded) {
        for (const RunIndex& index : merge.indexes) bytes += index.back().decoded;
    } else {
        for (const Run& run : merge.runs) bytes += run.size;
    }
    size_t slices = static_cast<size_t>(std::clamp<uint64_t>(bytes / smallest_range, 1, threads));
    std::span<uint8_t> scratch = merge.memory.first(std::min(scratch_size, merge.memory.size()));
    size_t part = (merge.memory.size() / threads) & ~size_t{15};
    size_t write_size = write_buffer_size(part);
    std::vector<Slice> work(slices);
    if (coded) {
        if (!make_coded_slices(merge, scratch, part, work, total, error)) return false;
    } else {
        std::vector<uint64_t> bounds;
        if (!cut_into_ranges(merge.run_fd, merge.runs, slices, merge.order, scratch, bounds,
                             error)) {
            return false;
        }
        total = make_slices(merge.runs, bounds, merge.memory, part, work);
    }
    // Several workers writing to one file each wait for the others' writes: one thread writes
    // for all of them while they merge on.
    std::optional<WriteBehind> behind;
    if (slices > 1) behind.emplace(merge.target_fd);
    // Without its thread nothing queued would ever be written: each worker writes its own.
    WriteBehind* writer = behind && behind->running() ? &*behind : nullptr;
    std::vector<std::thread> pool;
    for (size_t slice = 1; slice < slices; ++slice) {
        try {
            pool.emplace_back(merge_slice, std::cref(merge), write_size, writer,
                              std::ref(work[slice]));
        } catch (const std::system_error&) {
            break;  // the rest are merged here, in order
        }
    }
    bool ok = true;
    for (size_t slice = 0; slice < slices; ++slice) {
        if (slice == 0 || slice > pool.size()) {
            merge_slice(merge, write_size, writer, work[slice]);
        } else {
            pool[slice - 1].join();
        }
        Slice& piece = work[slice];
        if (ok && !piece.done) {
            error = piece.error;
            ok = false;
        }
        if (ok && merge.written && !merge.written(piece.offset, piece.size, piece.memory)) {
            ok = false;
        }
    }
    return ok;
}

}  // namespace sort_filter
