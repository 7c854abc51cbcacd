// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's block copy, as a template over the chunk kernel, so that each processor kind
// compiles the whole copy with its own kernel inlined. Most input bytes are text inside a
// line and are kept as they stand; the rules act only at a CR (dropped), a blank after a
// blank (dropped where blank runs are reduced), an LF (a line end) and the bytes after line
// ends up to the first kept one. The masks of a chunk find those places; its kept bytes are
// packed in one step, or those of each line's stretch of it where start columns decide.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "chunks.h"
#include "copy.h"
#include "line_start.h"

namespace parmel::block_copier {

// A kernel offers, as static members, mark (a MarkChunk) and pack (a PackChunk).

inline constexpr uint8_t carriage_return = '\r';
inline constexpr uint8_t line_feed = '\n';
inline constexpr uint8_t blank = ' ';
inline constexpr uint64_t whole_chunk = ~uint64_t{0};
// Chunks whose marks are taken together, to choose between the long way and the short.
inline constexpr size_t group_size = 4;

// Writes start on a page of the output file, from a buffer on a cache-line boundary: the
// host's copy into its file cache was measured at 1.8 times the system time for writes that
// start mid-page, and 1.7 times for a buffer that starts mid-line. Where the stream's block
// is a page or more, each write is whole blocks of it, and so starts on a block of the file,
// which the host's file cache takes cheaper still: writing 1 GiB in pieces of 128 KiB took
// about three quarters of the system time of pieces a page shorter, which start on a page
// alone.
inline constexpr size_t page_size = 4096;
inline constexpr size_t line_size = 64;

// Each input block leaves at most two output bytes for each of its bytes (an LF becomes a
// CR LF) and four for the line ends of the block before; the output goes to the stream once
// one of the stream's blocks is full, in whole blocks that the stream writes without copying
// them, and less than a block waits. A packed chunk may write up to a whole
// chunk's worth past its own bytes: twice that is left.
inline size_t output_capacity(const dos::Stream& input, const dos::Stream& output) {
    return std::max(output.block_size(), page_size) + 2 * input.block_size() + 4 + 2 * chunk_size;
}

// Bits at and above position (0 to 64) of a chunk.
inline uint64_t from_bit(size_t position) {
    return position < chunk_size ? whole_chunk << position : 0;
}

// Bits below position (0 to 64) of a chunk.
inline uint64_t below_bit(size_t position) {
    return ~from_bit(position);
}

// Most masks counted here hold no bit or one.
inline int count_bits(uint64_t mask) {
    if ((mask & (mask - 1)) == 0) return mask != 0;
    return std::popcount(mask);
}

template <typename Kernel>
class Output {
public:
    Output(dos::Stream& stream, const JoinSettings& settings, size_t capacity)
        : stream_(stream), settings_(settings), storage_(capacity + line_size - 1) {
        size_t past_line = reinterpret_cast<uintptr_t>(storage_.data()) % line_size;
        bytes_ = storage_.data() + (past_line == 0 ? 0 : line_size - past_line);
    }

    void pack(const uint8_t* chunk, uint64_t keep) {
        fill_ += Kernel::pack(chunk, keep, bytes_ + fill_);
    }
    void put(uint8_t byte) { bytes_[fill_++] = byte; }
    uint8_t* end() { return bytes_ + fill_; }
    // The join path writes through a pointer of its own, held in a register, and hands the
    // end back once a block is done.
    void set_end(uint8_t* end) { fill_ = static_cast<size_t>(end - bytes_); }
    void line_end() {
        if (settings_.write_cr) put(carriage_return);
        if (settings_.write_lf) put(line_feed);
    }
    // Writes once a whole stream block is waiting, so that at most one input block's worth of
    // output is ever held; whole blocks of it, so that every write starts on a block of the
    // file: the bytes short of a block move to the front and wait. Moving them costs far less
    // than the host's caching a file written from mid-block.
    bool pass_on_full() {
        size_t block = stream_.block_size();
        if (fill_ < block) return true;
        // What waits for a stream block smaller than a page is written whole.
        size_t whole = block < page_size ? fill_ : fill_ - fill_ % block;
        bool written =
            stream_.write(std::string_view(reinterpret_cast<const char*>(bytes_), whole));
        std::memmove(bytes_, bytes_ + whole, fill_ - whole);
        fill_ -= whole;
        return written;
    }
    bool flush() {
        std::string_view waiting(reinterpret_cast<const char*>(bytes_), fill_);
        fill_ = 0;
        return stream_.write(waiting);
    }

private:
    dos::Stream& stream_;
    const JoinSettings& settings_;
    std::vector<uint8_t> storage_;
    uint8_t* bytes_;
    size_t fill_ = 0;
};

// The two line ends of a paragraph break as one store: CR LF, CR or LF each, or nothing
// (/C /L), in the four bytes' first size.
struct BreakBytes {
    uint32_t bytes = 0;
    size_t size = 0;
};

inline BreakBytes break_bytes(const JoinSettings& settings) {
    BreakBytes result;
    uint8_t four[4] = {};
    for (int line_end = 0; line_end < 2; ++line_end) {
        if (settings.write_cr) four[result.size++] = carriage_return;
        if (settings.write_lf) four[result.size++] = line_feed;
    }
    std::memcpy(&result.bytes, four, sizeof four);
    return result;
}

// What joining every line carries from chunk to chunk, as locals of the block's loop: the
// output goes through a byte pointer, which the compiler must take to reach any member it
// could, and so would reload every member after each store. Each flag is one bit, the one
// that a chunk's last byte hands on to the next chunk's first.
struct JoinState {
    uint8_t* out;
    uint64_t carried;         // the last byte was skipped: a line end waits for its line start
    uint64_t carried_break;   // and that line end is a paragraph break
    uint64_t previous_blank;  // the last byte was a blank
};

// The marks of a group of chunks, each kind apart, and the masks that joining gives each
// chunk: a kernel may offer join_lanes, which works out the masks of all the group's chunks
// at once, a chunk to a lane of its vector registers, and hands the state on as the chunks
// would one by one. It may refuse a group (and leave the state as it was) where a chunk
// holds nothing but blanks, CRs and LFs: only through such a chunk does the state a chunk
// hands on depend on what it was handed, which the lanes take as known beforehand.
inline constexpr size_t lane_group_size = 8;

struct LaneMarks {
    std::array<uint64_t, lane_group_size> blanks;
    std::array<uint64_t, lane_group_size> carriage_returns;
    std::array<uint64_t, lane_group_size> line_feeds;
};

struct LaneMasks {
    std::array<uint64_t, lane_group_size> keep;
    std::array<uint64_t, lane_group_size> line_starts;
    std::array<uint64_t, lane_group_size> breaks;
};

// The masks that joining gives one chunk.
struct JoinMasks {
    uint64_t keep;
    uint64_t line_starts;
    uint64_t breaks;
};

// A group's masks, worked out a group before it is packed. A plain group (no line end, none
// carried in) keeps all but its CRs and doubled blanks, found as it is packed from its marks
// and whether the byte before it was a blank.
struct PreparedGroup {
    LaneMasks masks;
    bool plain;
    uint64_t previous_blank;
};

// What the copy carries from chunk to chunk: the byte copy's state, with the previous byte
// reduced to what the rules ask of it.
template <typename Kernel>
class BlockCopy {
public:
    BlockCopy(Output<Kernel>& output, const JoinSettings& settings)
        : output_(output),
          settings_(settings),
          joins_every_line_(settings.column_rule == ColumnRule::JoinAll &&
                            settings.column_count == 0),
          reduce_in_this_line_(settings.reduce_blanks),
          break_bytes_(break_bytes(settings)) {}

    void copy_block(std::span<const uint8_t> block);
    bool ended_with_line_feed() const { return previous_ == line_feed; }

private:
    void copy_chunk(const uint8_t* chunk, size_t length, const ChunkMarks& marks);
    template <bool reduce_blanks>
    void join_block(std::span<const uint8_t> block);
    void copy_lines(const uint8_t* chunk, size_t length, const ChunkMarks& marks, uint64_t doubled);
    size_t skip_to_line_start(size_t position, size_t length, const ChunkMarks& marks);
    void start_line();

    Output<Kernel>& output_;
    const JoinSettings& settings_;
    // Every single line end becomes a blank: no start column decides anything, so none is
    // counted, and reduce_in_this_line_ never changes.
    bool joins_every_line_;
    // Wider than 16 bits, as in the byte copy.
    int64_t pending_line_ends_ = 0;
    // Joining every line, only whether a line end waits and whether it is a break.
    uint64_t joined_carried_ = 0;
    uint64_t joined_carried_break_ = 0;
    int64_t start_column_ = 0;
    bool reduce_in_this_line_;
    bool previous_blank_ = false;
    uint8_t previous_ = 0;
    BreakBytes break_bytes_;
};

// Each chunk is marked just before it is copied, its marks never leaving the registers:
// measured faster than marking 16 KiB ahead.
template <typename Kernel>
void BlockCopy<Kernel>::copy_block(std::span<const uint8_t> block) {
    if (joins_every_line_) {
        // Compiled apart for either setting of blank runs, so that no chunk asks.
        if (settings_.reduce_blanks) {
            join_block<true>(block);
        } else {
            join_block<false>(block);
        }
        previous_ = block.back();
        previous_blank_ = previous_ == blank;
        return;
    }
    size_t whole = block.size() / chunk_size;
    const uint8_t* data = block.data();
    for (size_t index = 0; index < whole; ++index) {
        copy_chunk(data + index * chunk_size, chunk_size, Kernel::mark(data + index * chunk_size));
    }
    // Packing reads a whole chunk, so a short last one is copied out first.
    if (size_t rest = block.size() % chunk_size; rest > 0) {
        std::array<uint8_t, chunk_size> padded{};
        std::memcpy(padded.data(), data + whole * chunk_size, rest);
        copy_chunk(padded.data(), rest, Kernel::mark(padded.data()));
    }
    previous_ = block.back();
    previous_blank_ = previous_ == blank;
}

template <typename Kernel>
void BlockCopy<Kernel>::copy_chunk(const uint8_t* chunk, size_t length, const ChunkMarks& marks) {
    // A blank is doubled when the byte before it, whatever it was, is a blank too.
    uint64_t doubled = settings_.reduce_blanks
                           ? marks.blanks & (marks.blanks << 1 | uint64_t{previous_blank_})
                           : 0;
    previous_blank_ = (marks.blanks >> (chunk_size - 1)) != 0;
    copy_lines(chunk, length, marks, doubled);
}

// The kept bytes of a chunk on either side of one place, with the gap's first gap_size bytes
// between them; the kept CRs and LFs, which are those in blanks, written as blanks. A kernel
// may offer it as pack_around, both packings from one load of the chunk, the blanks put in
// from the mask; otherwise the chunk is packed twice.
template <typename Kernel>
inline size_t pack_around(const uint8_t* chunk, uint64_t before, uint64_t after, uint64_t blanks,
                          uint32_t gap, size_t gap_size, uint8_t* out) {
    if constexpr (requires {
                      Kernel::pack_around(chunk, before, after, blanks, gap, gap_size, out);
                  }) {
        return Kernel::pack_around(chunk, before, after, blanks, gap, gap_size, out);
    } else {
        size_t size = Kernel::pack(chunk, before, out);
        std::memcpy(out + size, &gap, sizeof gap);
        size += gap_size;
        return size + Kernel::pack(chunk, after, out + size);
    }
}

// The kept bytes of a chunk that keeps no CR or LF. A kernel may offer it as pack_as_is,
// without the look for them.
template <typename Kernel>
inline size_t pack_as_is(const uint8_t* chunk, uint64_t keep, uint8_t* out) {
    if constexpr (requires { Kernel::pack_as_is(chunk, keep, out); }) {
        return Kernel::pack_as_is(chunk, keep, out);
    } else {
        return Kernel::pack(chunk, keep, out);
    }
}

// A whole chunk without a line end, none carried in: its CRs and doubled blanks dropped.
template <typename Kernel>
inline void join_plain_chunk(const uint8_t* chunk, const ChunkMarks& marks, bool reduce_blanks,
                             JoinState& state) {
    uint64_t doubled =
        reduce_blanks ? marks.blanks & (marks.blanks << 1 | state.previous_blank) : 0;
    state.previous_blank = marks.blanks >> (chunk_size - 1);
    state.out += pack_as_is<Kernel>(chunk, ~(marks.carriage_returns | doubled), state.out);
}

template <typename Kernel>
inline void pack_joined(const uint8_t* chunk, uint64_t keep, uint64_t line_starts, uint64_t breaks,
                        BreakBytes break_bytes, JoinState& state);

// The chunk in one packing. Each line end drops the blanks, CRs and LFs after it up to the
// next kept byte, its line start, and keeps the byte before the line start, which the packing
// writes as a blank: the joining blank of a single line end; a paragraph break writes its
// two line ends in that byte's place. The masks of a chunk follow from its marks and the
// three bits the chunk before hands on, as if the whole block were one long number: no
// branch on where line ends fall, which on prose changes from chunk to chunk at random.
// A worked example, with 16 bytes for 64: the masks in byte order, the first byte's bit on
// the left (so that a shift towards higher bits moves right), _ a blank, R a CR, L an LF; no
// line end carried in, blank runs reduced.
//     text           a__bRL__cdLL__ef
//     blanks         .11...11....11..
//     CRs            ....1...........
//     LFs            .....1....11....
//     doubled        ..1....1.....1..
//     others         .11.1.11....11..   blanks and CRs
//     run_starts     .1..1...........   runs that begin before their first LF
//     others+starts  ...1.111....11..   bits 1, 2 and 4 carried away: they are kept
//     skipped        .....111..1111..
//     line_starts    ........1.....1.
//     later LFs      ...........1....
//     skipped+later  .....111..1...1.   the carry from 11 reaches the line start at 14
//     breaks         ..............1.
//     separators     .......1.....1..   the bytes before the line starts
//     keep           11.1...111...111
// The packing writes "a b cd" and "ef" around the separator at 13, which gives way to the
// break's two line ends: "a b cd" CR LF CR LF "ef", as the byte copy writes it.
inline JoinMasks join_masks(size_t length, const ChunkMarks& marks, bool reduce_blanks,
                            JoinState& state) {
    uint64_t valid = below_bit(length);
    // A blank is doubled when the byte before it, whatever it was, is a blank too.
    uint64_t doubled =
        reduce_blanks ? marks.blanks & (marks.blanks << 1 | state.previous_blank) : 0;
    uint64_t spaces = marks.blanks | marks.carriage_returns | marks.line_feeds;
    // A run of spaces is skipped from its first LF on (or from its start when a line end
    // is carried in): adding each run's start to its bytes other than LFs carries through
    // those before the first LF, which are the ones not skipped.
    uint64_t others = spaces & ~marks.line_feeds;
    uint64_t run_starts = others & ~(spaces << 1 | state.carried);
    uint64_t skipped = spaces & ~(((others + run_starts) ^ others) & others);
    uint64_t after_skipped = skipped << 1 | state.carried;
    uint64_t line_starts = valid & ~spaces & after_skipped;
    // A run is a paragraph break when it holds an LF after its first: adding those LFs to
    // the skipped bytes carries through the rest of the run to its line start, and out of
    // the chunk into the next one when the run goes on there.
    uint64_t sum;
    bool carry = __builtin_add_overflow(skipped, marks.line_feeds & after_skipped, &sum);
    carry |= __builtin_add_overflow(sum, state.carried_break, &sum);
    uint64_t breaks = sum & line_starts;
    state.carried = (skipped >> (length - 1)) & 1;
    // A short chunk's carry stops at the bit after its last byte.
    state.carried_break = length == chunk_size ? uint64_t{carry} : (sum >> length) & 1;
    state.previous_blank = (marks.blanks >> (length - 1)) & 1;
    // The byte before a line start is skipped: it is kept, and written as a blank.
    uint64_t keep = (valid & ~(skipped | marks.carriage_returns | doubled)) | line_starts >> 1;
    return {keep, line_starts, breaks};
}

template <typename Kernel>
inline void join_chunk(const uint8_t* chunk, size_t length, const ChunkMarks& marks,
                       bool reduce_blanks, BreakBytes break_bytes, JoinState& state) {
    JoinMasks masks = join_masks(length, marks, reduce_blanks, state);
    pack_joined<Kernel>(chunk, masks.keep, masks.line_starts, masks.breaks, break_bytes, state);
}

// Packs a chunk whose masks are known: the bytes to keep, the line starts and, among them,
// the paragraph breaks.
template <typename Kernel>
inline void pack_joined(const uint8_t* chunk, uint64_t keep, uint64_t line_starts, uint64_t breaks,
                        BreakBytes break_bytes, JoinState& state) {
    uint64_t separators = line_starts >> 1;
    // A line start at the chunk's first byte has its blank or break written first.
    if ((line_starts & 1) != 0) [[unlikely]] {
        if ((breaks & 1) != 0) {
            std::memcpy(state.out, &break_bytes.bytes, sizeof break_bytes.bytes);
            state.out += break_bytes.size;
        } else {
            *state.out++ = blank;
        }
        breaks &= ~uint64_t{1};
    }
    // A paragraph break writes its two line ends in place of the kept byte before its line
    // start: the chunk is packed on either side of that byte, each part straight to its place.
    // One break or none, as in most chunks, takes no branch: without one, everything kept
    // lies before the place and nothing after it.
    if ((breaks & (breaks - 1)) == 0) [[likely]] {
        uint64_t separator = breaks >> 1;
        uint64_t before = keep & (separator - 1);
        uint64_t after = keep & ~(separator | (separator - 1));
        state.out += pack_around<Kernel>(chunk, before, after, separators, break_bytes.bytes,
                                         breaks != 0 ? break_bytes.size : 0, state.out);
        return;
    }
    for (; breaks != 0; breaks &= breaks - 1) {
        uint64_t separator = (breaks & (0 - breaks)) >> 1;
        state.out += pack_around<Kernel>(chunk, keep & (separator - 1), 0, separators,
                                         break_bytes.bytes, break_bytes.size, state.out);
        keep &= ~(separator | (separator - 1));
    }
    state.out += Kernel::pack(chunk, keep, state.out);
}

// Marks a group of chunks for the kernel's lanes, and tells whether it holds an LF.
template <typename Kernel>
inline bool mark_lanes(const uint8_t* group, LaneMarks& lanes) {
    uint64_t line_feeds = 0;
    for (size_t chunk = 0; chunk < lane_group_size; ++chunk) {
        ChunkMarks marks = Kernel::mark(group + chunk * chunk_size);
        lanes.blanks[chunk] = marks.blanks;
        lanes.carriage_returns[chunk] = marks.carriage_returns;
        lanes.line_feeds[chunk] = marks.line_feeds;
        line_feeds |= marks.line_feeds;
    }
    return line_feeds != 0;
}

// The masks of a marked group of chunks: through the kernel's lanes, or one chunk at a time
// where it refuses the group; a group without a line end, none carried in, takes the short
// way. Only the state's flags move on: the output is the packing's.
template <typename Kernel>
inline void prepare_lane_group(const LaneMarks& lanes, bool line_feeds, bool reduce_blanks,
                               JoinState& state, PreparedGroup& prepared) {
    prepared.plain = !line_feeds && state.carried == 0;
    if (prepared.plain) {
        prepared.previous_blank = state.previous_blank;
        state.previous_blank = lanes.blanks[lane_group_size - 1] >> (chunk_size - 1);
        return;
    }
    if (Kernel::join_lanes(lanes, reduce_blanks, state, prepared.masks)) [[likely]]
        return;
    for (size_t chunk = 0; chunk < lane_group_size; ++chunk) {
        JoinMasks masks = join_masks(
            chunk_size,
            ChunkMarks{lanes.blanks[chunk], lanes.carriage_returns[chunk], lanes.line_feeds[chunk]},
            reduce_blanks, state);
        prepared.masks.keep[chunk] = masks.keep;
        prepared.masks.line_starts[chunk] = masks.line_starts;
        prepared.masks.breaks[chunk] = masks.breaks;
    }
}

template <typename Kernel>
inline void pack_lane_group(const uint8_t* group, const LaneMarks& lanes,
                            const PreparedGroup& prepared, bool reduce_blanks,
                            BreakBytes break_bytes, JoinState& state) {
    const LaneMasks& masks = prepared.masks;
    if (prepared.plain) {
        uint64_t previous_blank = prepared.previous_blank;
        for (size_t chunk = 0; chunk < lane_group_size; ++chunk) {
            uint64_t blanks = lanes.blanks[chunk];
            uint64_t doubled = reduce_blanks ? blanks & (blanks << 1 | previous_blank) : 0;
            previous_blank = blanks >> (chunk_size - 1);
            state.out += pack_as_is<Kernel>(group + chunk * chunk_size,
                                            ~(lanes.carriage_returns[chunk] | doubled), state.out);
        }
        return;
    }
    for (size_t chunk = 0; chunk < lane_group_size; ++chunk) {
        pack_joined<Kernel>(group + chunk * chunk_size, masks.keep[chunk], masks.line_starts[chunk],
                            masks.breaks[chunk], break_bytes, state);
    }
}

// Each group of chunks is marked just before it is copied, and the state the chunks hand on
// stays in locals for the whole block.
template <typename Kernel>
template <bool reduce_blanks>
void BlockCopy<Kernel>::join_block(std::span<const uint8_t> block) {
    JoinState state{output_.end(), joined_carried_, joined_carried_break_,
                    uint64_t{previous_blank_}};
    const BreakBytes breaks = break_bytes_;
    size_t whole = block.size() / chunk_size;
    const uint8_t* data = block.data();
    // Chunks go four at a time, and four without a line end, as in a long line, take the
    // short way: a choice that stays the same for long stretches of a text, where one made
    // for each chunk would be mispredicted on prose, whose lines end in most chunks.
    size_t index = 0;
    if constexpr (requires(const LaneMarks& marks, LaneMasks& masks) {
                      Kernel::join_lanes(marks, reduce_blanks, state, masks);
                  }) {
        // Each group is marked two groups ahead and its masks worked out one group ahead: the
        // lanes then load marks stored long before, and the packing masks stored long before,
        // where loading either as it is stored waits for every store to land. Working out the
        // masks moves only the state's flags on, and packing only the output; a group's marks
        // stay until it is packed, for a plain group's packing.
        size_t groups = whole / lane_group_size;
        std::array<LaneMarks, 3> lanes;
        std::array<PreparedGroup, 2> prepared;
        auto group_data = [data](size_t group) {
            return data + group * lane_group_size * chunk_size;
        };
        // The buffers go round by pointers: indexed by the group's number, the copy of a long
        // line without line ends was measured a sixth slower.
        LaneMarks* marks_now = &lanes[0];
        LaneMarks* marks_next = &lanes[1];
        LaneMarks* marks_after = &lanes[2];
        PreparedGroup* prepared_now = &prepared[0];
        PreparedGroup* prepared_next = &prepared[1];
        bool feeds_next = false;
        if (groups > 0) {
            prepare_lane_group<Kernel>(*marks_now, mark_lanes<Kernel>(data, *marks_now),
                                       reduce_blanks, state, *prepared_now);
        }
        if (groups > 1) feeds_next = mark_lanes<Kernel>(group_data(1), *marks_next);
        for (size_t group = 0; group < groups; ++group) {
            if (group + 1 < groups) {
                prepare_lane_group<Kernel>(*marks_next, feeds_next, reduce_blanks, state,
                                           *prepared_next);
            }
            bool feeds_after = false;
            if (group + 2 < groups) {
                feeds_after = mark_lanes<Kernel>(group_data(group + 2), *marks_after);
            }
            pack_lane_group<Kernel>(group_data(group), *marks_now, *prepared_now, reduce_blanks,
                                    breaks, state);
            LaneMarks* done = marks_now;
            marks_now = marks_next;
            marks_next = marks_after;
            marks_after = done;
            std::swap(prepared_now, prepared_next);
            feeds_next = feeds_after;
        }
        index = groups * lane_group_size;
    }
    for (; index + group_size <= whole; index += group_size) {
        const uint8_t* group = data + index * chunk_size;
        std::array<ChunkMarks, group_size> marks;
        uint64_t line_ends = state.carried;
        for (size_t chunk = 0; chunk < group_size; ++chunk) {
            marks[chunk] = Kernel::mark(group + chunk * chunk_size);
            line_ends |= marks[chunk].line_feeds;
        }
        if (line_ends == 0) {
            for (size_t chunk = 0; chunk < group_size; ++chunk) {
                join_plain_chunk<Kernel>(group + chunk * chunk_size, marks[chunk], reduce_blanks,
                                         state);
            }
        } else {
            for (size_t chunk = 0; chunk < group_size; ++chunk) {
                join_chunk<Kernel>(group + chunk * chunk_size, chunk_size, marks[chunk],
                                   reduce_blanks, breaks, state);
            }
        }
    }
    for (; index < whole; ++index) {
        const uint8_t* chunk = data + index * chunk_size;
        join_chunk<Kernel>(chunk, chunk_size, Kernel::mark(chunk), reduce_blanks, breaks, state);
    }
    // Packing reads a whole chunk, so a short last one is copied out first.
    if (size_t rest = block.size() % chunk_size; rest > 0) {
        std::array<uint8_t, chunk_size> padded{};
        std::memcpy(padded.data(), data + whole * chunk_size, rest);
        join_chunk<Kernel>(padded.data(), rest, Kernel::mark(padded.data()), reduce_blanks, breaks,
                           state);
    }
    output_.set_end(state.out);
    joined_carried_ = state.carried;
    joined_carried_break_ = state.carried_break;
}

template <typename Kernel>
void BlockCopy<Kernel>::copy_lines(const uint8_t* chunk, size_t length, const ChunkMarks& marks,
                                   uint64_t doubled) {
    size_t position = 0;
    for (;;) {
        if (pending_line_ends_ > 0) {
            position = skip_to_line_start(position, length, marks);
            if (position == length) return;
        }
        uint64_t line_feeds = marks.line_feeds & from_bit(position);
        size_t end = line_feeds != 0 ? std::countr_zero(line_feeds) : length;
        uint64_t dropped = marks.carriage_returns | (reduce_in_this_line_ ? doubled : 0);
        output_.pack(chunk, ~dropped & from_bit(position) & below_bit(end));
        if (line_feeds == 0) return;
        pending_line_ends_ = 1;
        start_column_ = 0;
        reduce_in_this_line_ = settings_.reduce_blanks;
        position = end + 1;
    }
}

// Goes over the blanks, CRs and LFs after a line end, counting further line ends and the
// start column. Returns the position of the line's first kept byte, having started the line
// there, or the chunk's length when the chunk ends first.
template <typename Kernel>
size_t BlockCopy<Kernel>::skip_to_line_start(size_t position, size_t length,
                                             const ChunkMarks& marks) {
    uint64_t ahead = from_bit(position) & below_bit(length);
    uint64_t text = ahead & ~(marks.blanks | marks.carriage_returns | marks.line_feeds);
    size_t text_position = text != 0 ? std::countr_zero(text) : length;
    uint64_t skipped = ahead & below_bit(text_position);
    uint64_t line_feeds = marks.line_feeds & skipped;
    // After a second line end the column is never looked at: only the count goes on. Before
    // it, only blanks and CRs have been skipped, and the blanks are the start column.
    if (line_feeds != 0) {
        pending_line_ends_ += count_bits(line_feeds);
    } else {
        start_column_ += static_cast<int64_t>(text_position - position) -
                         count_bits(marks.carriage_returns & skipped);
    }
    if (text == 0) return length;
    ++start_column_;
    start_line();
    return text_position;
}

template <typename Kernel>
void BlockCopy<Kernel>::start_line() {
    LineStart start = line_start(settings_, pending_line_ends_, start_column_);
    if (start.joining_blank) output_.put(blank);
    for (int line_end = 0; line_end < start.line_ends; ++line_end) output_.line_end();
    if (start.reduce_off) reduce_in_this_line_ = false;
    pending_line_ends_ = 0;
}

// Copies as copy_paragraphs does, byte for byte and with the same results.
template <typename Kernel>
CopyResult copy_by_block(dos::Stream& input, dos::Stream& output, const JoinSettings& settings) {
    Output<Kernel> out(output, settings, output_capacity(input, output));
    BlockCopy<Kernel> copy(out, settings);
    for (;;) {
        std::span<const uint8_t> block = input.read_block();
        if (block.empty()) break;
        copy.copy_block(block);
        if (!out.pass_on_full()) return CopyResult::WriteFailed;
    }
    if (input.read_failed()) return CopyResult::ReadFailed;
    if (copy.ended_with_line_feed()) out.line_end();
    return out.flush() ? CopyResult::Completed : CopyResult::WriteFailed;
}

}  // namespace parmel::block_copier
