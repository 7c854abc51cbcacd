// SPDX-License-Identifier: BSD-2-Clause
// The merge: a read buffer a run, and a tree of losers over the runs' current lines, so that each
// line output costs one comparison a level. Each line in the tree carries where it first differs
// from the line that beat it, and its value there (an offset-value code): two lines coded against
// the same line are ordered by their codes alone unless the codes are equal, and then compared
// only from that place on. A line from a run is coded against the line before it, which lies
// beside it in the buffer.
#include "merge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "piece_compare.h"
#include "run_coding.h"

namespace sort_filter {
namespace {

// Read buffers smaller than this make too many calls; larger than the largest gain nothing.
constexpr size_t smallest_read_buffer = 4096;
constexpr size_t largest_read_buffer = 2 << 20;
constexpr size_t most_runs = 1024;
// Buffers for comparing and copying a line that does not fit its read buffer.
constexpr size_t smallest_scratch = 1024;
constexpr size_t largest_scratch = size_t{64} * 1024;
// Bytes of a run read before their pages are given back: fewer calls, and as much freed.
constexpr uint64_t give_back_size = uint64_t{1} << 20;
// Above every value a line can have at a place (Difference).
constexpr unsigned value_limit = 511;

size_t scratch_size(size_t memory) {
    return std::clamp(memory / 32, smallest_scratch, largest_scratch);
}

// A run's current line.
struct Head {
    // Against the line it lost to, or the line before it in its run: the higher the code the
    // nearer that line (see code_of).
    uint64_t code = 0;
    bool coded = false;
    const uint8_t* text = nullptr;  // in the read buffer; only the beginning when streamed
    uint64_t length = 0;            // without the line end
    uint64_t file_offset = 0;       // where a streamed line starts in the file
    uint64_t held = 0;              // bytes of a streamed line at text, its beginning
    bool crlf = false;
    bool streamed = false;  // longer than the read buffer: compared and copied from the file
    bool at_end = false;
};

// Bytes of a line for the slow comparison: in memory, or read piece by piece from the file.
class LineBytes {
public:
    LineBytes(int fd, uint8_t* scratch) : fd_(fd), scratch_(scratch) {}
    uint8_t* scratch() { return scratch_; }
    // Bytes [position, position + count) of the head's line, count at most the scratch size:
    // from memory where the line is held there, else read from the file.
    const uint8_t* get(const Head& head, uint64_t position, size_t count) {
        if (!head.streamed || position + count <= head.held) return head.text + position;
        if (!pread_all(fd_, scratch_, count, head.file_offset + position)) return nullptr;
        return scratch_;
    }

private:
    int fd_;
    uint8_t* scratch_;
};

// A line's place for the line before it in a coded run: the line, its line feed and the slack
// that a comparison's whole words may read past it.
constexpr size_t hold_slot = coded_hold_limit + 1 + word_slack;

class RunReader {
public:
    // holds: two hold_slot places for the lines of a coded run.
    void start(int fd, const Run& run, uint8_t* buffer, size_t capacity, uint8_t* holds) {
        fd_ = fd;
        coded_ = run.coded;
        next_ = coded_ ? run.decode_from : run.offset;
        skip_until_ = run.offset;
        end_ = run.offset + run.size;
        // A coded run's next range may decode from up to a block before its start, and its own
        // lines before offset are another range's: neither is given back.
        given_back_ = run.offset;
        keep_end_ =
            coded_ ? end_ - std::min(end_ - run.offset, block_size + 2 * coded_hold_limit) : end_;
        buffer_ = buffer;
        capacity_ = capacity;
        holds_ = holds;
    }

    // Whether the line before the current one is still where it was.
    bool kept_previous() const { return previous_held_ || !moved_; }

    // Moves head to the run's next line; false on a read error. The lines of a coded run before
    // its offset are decoded for the bytes they lend and passed over.
    bool advance(Head& head, uint8_t* scratch, size_t scratch_size) {
        do {
            if (!advance_one(head, scratch, scratch_size)) return false;
        } while (!head.at_end && line_offset_ < skip_until_);
        return true;
    }

private:
    bool advance_one(Head& head, uint8_t* scratch, size_t scratch_size) {
        moved_ = head.streamed;
        previous_held_ = current_held_;
        if (head.streamed) {
            next_ = stream_end_;
            begin_ = filled_ = 0;
            head.streamed = false;
        } else {
            begin_ += consumed_;
        }
        if (coded_) {
            bool ended = false;
            if (!read_count(ended)) return false;
            if (ended) {
                head.at_end = true;
                return true;
            }
        } else {
            line_offset_ = file_offset(begin_);
        }
        for (;;) {
            size_t kept = filled_ - begin_;
            const void* found = kept > 0 ? std::memchr(buffer_ + begin_, '\n', kept) : nullptr;
            if (found != nullptr) return take_line(head, static_cast<const uint8_t*>(found));
            if (next_ == end_) {
                if (kept == 0 && !coded_) {
                    head.at_end = true;
                    return true;
                }
                errno = EIO;  // every run ends with a line end: the file was changed under us
                return false;
            }
            if (kept == capacity_) return stream_line(head, scratch, scratch_size);
            if (!read_more()) return false;
        }
    }

    uint64_t file_offset(size_t in_buffer) const { return next_ - filled_ + in_buffer; }

    // The count of a coded line's shared bytes; ended at the run's end.
    bool read_count(bool& ended) {
        for (;;) {
            size_t kept = filled_ - begin_;
            if (kept == 0 && next_ == end_) {
                ended = true;
                return true;
            }
            size_t used = read_shared(buffer_ + begin_, kept, shared_);
            if (used > 0) {
                line_offset_ = file_offset(begin_);
                begin_ += used;
                return true;
            }
            if (next_ == end_) {
                errno = EIO;
                return false;
            }
            if (!read_more()) return false;
        }
    }

    // The bytes from the current line on moved to the buffer's start, and more read after them.
    bool read_more() {
        size_t kept = filled_ - begin_;
        give_back_read(next_ - kept);
        moved_ = true;
        std::memmove(buffer_, buffer_ + begin_, kept);
        begin_ = 0;
        size_t wanted = static_cast<size_t>(std::min<uint64_t>(capacity_ - kept, end_ - next_));
        if (!pread_all(fd_, buffer_ + kept, wanted, next_)) return false;
        next_ += wanted;
        filled_ = kept + wanted;
        return true;
    }

    // The run's bytes before consumed are in the buffer or done with: their pages in the file
    // go back to the system a few at a time, so that the spilled runs leave the page cache
    // (and the disk's write-back) as the merge goes, not all at once when the file is closed.
    void give_back_read(uint64_t consumed) {
        consumed = std::min(consumed, keep_end_);
        if (consumed > given_back_ && consumed - given_back_ >= give_back_size) {
            given_back_ = give_back(fd_, given_back_, consumed);
        }
    }

    bool take_line(Head& head, const uint8_t* line_feed) {
        const uint8_t* text = buffer_ + begin_;
        size_t length = static_cast<size_t>(line_feed - text);
        consumed_ = length + 1;
        current_held_ = false;
        if (coded_) {
            size_t whole = shared_ + length;
            if (shared_ > held_ || (shared_ > 0 && whole > coded_hold_limit)) {
                errno = EIO;  // not as the run was written
                return false;
            }
            if (whole <= coded_hold_limit) {
                // Decoded into the other place, so that the line before stays as it was.
                uint8_t* before = holds_ + hold_index_ * hold_slot;
                hold_index_ = 1 - hold_index_;
                uint8_t* line = holds_ + hold_index_ * hold_slot;
                std::memcpy(line, before, shared_);
                std::memcpy(line + shared_, text, length + 1);
                text = line;
                length = whole;
                current_held_ = true;
            }
            held_ = current_held_ ? whole : 0;
        }
        head.crlf = ends_in_crlf(text, length);
        if (head.crlf) --length;
        head.text = text;
        head.length = length;
        return true;
    }

    // The buffer is full of one line: find its end in the file.
    bool stream_line(Head& head, uint8_t* scratch, size_t scratch_size) {
        if (coded_ && shared_ != 0) {
            errno = EIO;  // a long line is stored whole
            return false;
        }
        held_ = 0;
        current_held_ = false;
        uint64_t line_start = next_ - capacity_;
        uint8_t previous = buffer_[capacity_ - 1];
        for (uint64_t position = next_; position < end_;) {
            size_t count = static_cast<size_t>(std::min<uint64_t>(scratch_size, end_ - position));
            if (!pread_all(fd_, scratch, count, position)) return false;
            const auto* found = static_cast<const uint8_t*>(std::memchr(scratch, '\n', count));
            if (found != nullptr) {
                uint64_t line_feed = position + static_cast<uint64_t>(found - scratch);
                uint8_t before = found > scratch ? found[-1] : previous;
                head.crlf = before == carriage_return;
                head.length = line_feed - line_start - (head.crlf ? 1 : 0);
                head.text = buffer_;
                head.held = capacity_;
                head.file_offset = line_start;
                head.streamed = true;
                stream_end_ = line_feed + 1;
                return true;
            }
            previous = scratch[count - 1];
            position += count;
        }
        errno = EIO;
        return false;
    }

    int fd_ = -1;
    uint64_t next_ = 0;  // the file offset of the first byte not yet read
    uint64_t end_ = 0;
    uint8_t* buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t begin_ = 0;  // the current line
    size_t filled_ = 0;
    size_t consumed_ = 0;      // bytes of the current line with its end
    uint64_t stream_end_ = 0;  // the file offset after a streamed line
    uint64_t given_back_ = 0;  // the file's pages before this offset are given back
    uint64_t keep_end_ = 0;    // and none from here on
    bool moved_ = false;       // the last advance moved the buffer's bytes or left a long line
    // A coded run: lines decoded into the two places at holds_ in turn.
    bool coded_ = false;
    uint64_t skip_until_ = 0;   // lines that start before this are passed over
    uint64_t line_offset_ = 0;  // where the current line (its count) starts in the file
    size_t shared_ = 0;         // the current line's bytes shared with the line before
    uint8_t* holds_ = nullptr;
    size_t hold_index_ = 0;      // the place of the line last decoded there
    size_t held_ = 0;            // bytes of that line before its line feed, when it may be shared
    bool current_held_ = false;  // the current line is in its place, not in the buffer
    bool previous_held_ = false;
};

class Merger {
public:
    Merger(int fd, std::span<uint8_t> memory, size_t run_count, const LineOrder& order)
        : order_(order),
          scratch_(scratch_size(memory.size())),
          first_(fd, memory.data()),
          second_(fd, memory.data() + scratch_),
          fd_(fd),
          heads_(run_count),
          readers_(run_count),
          losers_(run_count) {
        holds_ = memory.data() + 2 * scratch_;
        size_t left = memory.size() - 2 * scratch_ - run_count * 2 * hold_slot;
        read_buffer_ = std::min(left / run_count - word_slack, largest_read_buffer);
        buffers_ = holds_ + run_count * 2 * hold_slot;
    }

    int error_number() const { return error_number_; }

    bool run(std::span<const Run> runs, BlockWriter& output) {
        for (size_t index = 0; index < runs.size(); ++index) {
            readers_[index].start(fd_, runs[index], buffers_ + index * (read_buffer_ + word_slack),
                                  read_buffer_, holds_ + index * 2 * hold_slot);
            if (!advance(index)) return false;
        }
        size_t winner = build(1);
        while (!heads_[winner].at_end) {
            Head previous = heads_[winner];
            if (!emit(previous, output) || !advance(winner)) return false;
            code_after(heads_[winner], previous, readers_[winner].kept_previous());
            winner = replay(winner);
            if (failed_) return false;
        }
        return true;
    }

private:
    void fail() {
        if (!failed_) error_number_ = errno;
        failed_ = true;
    }

    bool advance(size_t index) {
        if (readers_[index].advance(heads_[index], first_.scratch(), scratch_)) return true;
        fail();
        return false;
    }

    static LineView view(const Head& head) { return {head.text, head.length, head.crlf}; }

    // The code of a line that differs first at difference.place with value there; equal lines
    // have the highest. Nearer is later in the order's own direction, and so higher.
    uint64_t code_of(const Difference& difference, unsigned value) const {
        if (difference.place == no_difference) return ~uint64_t{0};
        unsigned nearness = order_.descending ? value : value_limit - value;
        return difference.place * (value_limit + 1) + nearness;
    }

    // The next line of a run, coded against the one before it while that is still in memory.
    void code_after(Head& head, const Head& previous, bool kept) {
        head.coded = kept && !head.at_end && !head.streamed && !previous.streamed;
        if (!head.coded) return;
        Difference difference = first_difference(view(head), view(previous), order_);
        head.code = code_of(difference, difference.a_value);
    }

    // The tree's leaves are the runs, nodes run_count + index; node 1 is the root. Each inner
    // node keeps the loser of the match below it; the winner goes up.
    size_t build(size_t node) {
        size_t count = heads_.size();
        if (node >= count) return node - count;
        size_t left = build(2 * node);
        size_t right = build(2 * node + 1);
        if (before(right, left)) std::swap(left, right);
        losers_[node] = right;
        return left;
    }

    size_t replay(size_t winner) {
        for (size_t node = (winner + heads_.size()) / 2; node >= 1; node /= 2) {
            if (before(losers_[node], winner)) std::swap(losers_[node], winner);
        }
        return winner;
    }

    // Whether run a's line goes out before run b's; a finished run goes last. Both lines are
    // coded against the same line, or not coded; the one that goes later is left coded against
    // the other.
    bool before(size_t a, size_t b) {
        Head& x = heads_[a];
        Head& y = heads_[b];
        if (x.at_end || y.at_end) return !x.at_end && y.at_end;
        bool both_coded = x.coded && y.coded;
        // The one nearer the line both differ from differs later from the other, as it did.
        if (both_coded && x.code != y.code) return x.code > y.code;
        if (x.streamed || y.streamed) {
            int result = compare_streamed(x, y);
            if (order_.descending) result = -result;
            bool x_first = result < 0 || (result == 0 && a < b);
            (x_first ? y : x).coded = false;
            return x_first;
        }
        // Equal codes: the lines agree up to and at the place where they differ from that line.
        uint64_t from = both_coded ? x.code / (value_limit + 1) + 1 : 0;
        Difference difference = first_difference(view(x), view(y), order_, from);
        bool x_first = difference.place == no_difference
                           ? a < b
                           : (difference.a_value < difference.b_value) != order_.descending;
        Head& later = x_first ? y : x;
        later.code = code_of(difference, x_first ? difference.b_value : difference.a_value);
        later.coded = true;
        return x_first;
    }

    // The two lines of a comparison of which at least one is in the file only: a piece from
    // memory where the line is held there, else read from the file. No piece straddles the end
    // of the part of a line held in memory, so that only what lies beyond it is read.
    struct HeadFetch {
        LineBytes& first;
        LineBytes& second;
        const Head& x;
        const Head& y;
        const uint8_t* a(uint64_t position, size_t count) { return first.get(x, position, count); }
        const uint8_t* b(uint64_t position, size_t count) { return second.get(y, position, count); }
        uint64_t within(uint64_t x_position, uint64_t y_position, uint64_t piece) const {
            return within_held(y, y_position, within_held(x, x_position, piece));
        }
    };

    // The full comparison of two lines of which at least one is in the file only.
    int compare_streamed(const Head& x, const Head& y) {
        HeadFetch fetch{first_, second_, x, y};
        PieceSource<HeadFetch> source(fetch, scratch_);
        int result = compare_through(source, x.length, x.crlf, y.length, y.crlf, order_);
        if (source.failed()) fail();
        return result;
    }

    static uint64_t within_held(const Head& head, uint64_t position, uint64_t piece) {
        if (!head.streamed || position >= head.held) return piece;
        return std::min(piece, head.held - position);
    }

    bool emit(const Head& head, BlockWriter& output) {
        size_t end_length = head.crlf ? 2 : 1;
        if (!head.streamed) return output.put(head.text, head.length + end_length);
        uint64_t total = head.length + end_length;
        if (!output.put(head.text, static_cast<size_t>(head.held))) return false;
        for (uint64_t done = head.held; done < total;) {
            size_t piece = static_cast<size_t>(std::min<uint64_t>(scratch_, total - done));
            const uint8_t* bytes = first_.get(head, done, piece);
            if (bytes == nullptr) {
                fail();
                return false;
            }
            if (!output.put(bytes, piece)) return false;
            done += piece;
        }
        return true;
    }

    const LineOrder& order_;
    size_t scratch_;
    LineBytes first_;
    LineBytes second_;
    int fd_;
    std::vector<Head> heads_;
    std::vector<RunReader> readers_;
    std::vector<size_t> losers_;
    uint8_t* holds_ = nullptr;
    uint8_t* buffers_ = nullptr;
    size_t read_buffer_ = 0;
    bool failed_ = false;
    int error_number_ = 0;
};

}  // namespace

size_t merge_fan_in(size_t memory) {
    size_t scratch = 2 * scratch_size(memory);
    size_t left = memory > scratch ? memory - scratch : 0;
    // Fewer than two where memory is too small for a merge with the runs' places for their
    // lines: a caller then gives each merge more of it.
    return std::min(left / (smallest_read_buffer + word_slack + 2 * hold_slot), most_runs);
}

bool merge_runs(int run_fd, std::span<const Run> runs, std::span<uint8_t> memory,
                const LineOrder& order, BlockWriter& output, std::string& error) {
    if (runs.empty()) return true;
    Merger merger(run_fd, memory, runs.size(), order);
    if (merger.run(runs, output)) return true;
    if (output.failed()) {
        error = output.error();
    } else {
        error = failure_text("cannot read a temporary file", merger.error_number());
    }
    return false;
}

}  // namespace sort_filter
