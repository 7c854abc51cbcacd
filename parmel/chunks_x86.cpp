// SPDX-License-Identifier: BSD-2-Clause
// The chunk kernels of x86-64: SSE2 marks, which every such processor has; AVX2 marks with
// byte-shuffle packing, offered only where the running processor reports AVX2; and AVX-512
// marks with the byte compress, where it reports AVX-512 with byte compress (VBMI2).
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstring>

#include "block_copier.h"
#include "chunks.h"

namespace parmel {

namespace {

constexpr size_t group_size = 8;
constexpr unsigned group_mask = 0xFF;

// The bytes equal to one value, as a bit mask of a 16-byte lane.
uint64_t lane_equal(__m128i lane, char value) {
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lane, _mm_set1_epi8(value))));
}

ChunkMarks mark_sse2(const uint8_t* chunk) {
    ChunkMarks marks;
    for (int lane_index = 0; lane_index < 4; ++lane_index) {
        __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk) + lane_index);
        int shift = 16 * lane_index;
        marks.blanks |= lane_equal(lane, ' ') << shift;
        marks.carriage_returns |= lane_equal(lane, '\r') << shift;
        marks.line_feeds |= lane_equal(lane, '\n') << shift;
    }
    return marks;
}

__attribute__((target("avx2"))) uint64_t half_equal(__m256i half, char value) {
    return static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(half, _mm256_set1_epi8(value))));
}

__attribute__((target("avx2"))) ChunkMarks mark_avx2(const uint8_t* chunk) {
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk) + 1);
    ChunkMarks marks;
    marks.blanks = half_equal(low, ' ') | half_equal(high, ' ') << 32;
    marks.carriage_returns = half_equal(low, '\r') | half_equal(high, '\r') << 32;
    marks.line_feeds = half_equal(low, '\n') | half_equal(high, '\n') << 32;
    return marks;
}

// For each pattern of kept bytes in a group of eight: the shuffle that gathers them at the
// group's start (one index a byte, low byte first), the same for the upper group of a 16-byte
// lane, and how many they are.
struct PackTable {
    std::array<uint64_t, 256> lower{};
    std::array<uint64_t, 256> upper{};
    std::array<uint8_t, 256> counts{};
};

constexpr PackTable make_pack_table() {
    constexpr uint64_t upper_group = 0x0808080808080808;
    PackTable table;
    for (unsigned kept = 0; kept <= group_mask; ++kept) {
        uint64_t shuffle = 0;
        unsigned count = 0;
        for (unsigned i = 0; i < group_size; ++i) {
            if ((kept >> i & 1) != 0) shuffle |= uint64_t{i} << (8 * count++);
        }
        table.lower[kept] = shuffle;
        table.upper[kept] = shuffle + upper_group;
        table.counts[kept] = static_cast<uint8_t>(count);
    }
    return table;
}

constexpr PackTable pack_table = make_pack_table();
constexpr size_t lane_size = 16;

// One 16-byte lane: one shuffle gathers the kept bytes of each half at its start, and the
// halves are stored one after the other. CRs and LFs become blanks first.
__attribute__((target("avx2"))) uint8_t* pack_lane(const uint8_t* lane, unsigned keep,
                                                   uint8_t* next) {
    unsigned lower = keep & group_mask;
    unsigned upper = (keep >> group_size) & group_mask;
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lane));
    __m128i line_ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    bytes = _mm_blendv_epi8(bytes, _mm_set1_epi8(' '), line_ends);
    __m128i shuffle = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pack_table.lower[lower])),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&pack_table.upper[upper])));
    __m128i packed = _mm_shuffle_epi8(bytes, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(next), packed);
    next += pack_table.counts[lower];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(next), _mm_unpackhi_epi64(packed, packed));
    return next + pack_table.counts[upper];
}

// The four lanes of a chunk one after the other, without a loop: measured faster than
// going over only the lanes that hold kept bytes.
__attribute__((target("avx2"))) size_t pack_chunk_shuffle(const uint8_t* chunk, uint64_t keep,
                                                          uint8_t* out) {
    uint8_t* next = out;
    for (size_t lane = 0; lane < chunk_size; lane += lane_size) {
        next = pack_lane(chunk + lane, static_cast<unsigned>(keep >> lane), next);
    }
    return static_cast<size_t>(next - out);
}

// A whole chunk in one register: three compares give its marks straight as bit masks.
__attribute__((target("avx512f,avx512bw"))) ChunkMarks mark_avx512(const uint8_t* chunk) {
    __m512i bytes = _mm512_loadu_si512(chunk);
    ChunkMarks marks;
    marks.blanks = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' '));
    marks.carriage_returns = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
    marks.line_feeds = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
    return marks;
}

// The chunk with each CR and LF made a blank.
__attribute__((target("avx512f,avx512bw"))) __m512i blank_line_ends(__m512i bytes) {
    __mmask64 line_ends = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n')) |
                          _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
    return _mm512_mask_mov_epi8(bytes, line_ends, _mm512_set1_epi8(' '));
}

// The kept bytes of the chunk gathered by one compress, CRs and LFs made blanks first, and stored
// whole: the bytes past the kept ones are the room the caller leaves.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) size_t pack_chunk_compress(
    const uint8_t* chunk, uint64_t keep, uint8_t* out) {
    __m512i bytes = _mm512_loadu_si512(chunk);
    bytes = blank_line_ends(bytes);
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, bytes));
    return static_cast<size_t>(std::popcount(keep));
}

// The kept bytes of before, the gap's first gap_size bytes, then those of after, with the
// bytes in blanks made blanks: two compresses of the one chunk loaded, each stored whole.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) size_t pack_around_compress(
    const uint8_t* chunk, uint64_t before, uint64_t after, uint64_t blanks, uint32_t gap,
    size_t gap_size, uint8_t* out) {
    __m512i bytes = _mm512_mask_mov_epi8(_mm512_loadu_si512(chunk), blanks, _mm512_set1_epi8(' '));
    size_t size = static_cast<size_t>(std::popcount(before));
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(before, bytes));
    std::memcpy(out + size, &gap, sizeof gap);
    size += gap_size;
    _mm512_storeu_si512(out + size, _mm512_maskz_compress_epi8(after, bytes));
    return size + static_cast<size_t>(std::popcount(after));
}

// The kept bytes of a chunk that keeps no CR or LF, by one compress.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) size_t pack_as_is_compress(
    const uint8_t* chunk, uint64_t keep, uint8_t* out) {
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, _mm512_loadu_si512(chunk)));
    return static_cast<size_t>(std::popcount(keep));
}

// The join's masks of eight chunks at once, a chunk to a 64-bit lane, in the steps join_chunk
// takes for one; what a chunk hands on goes to the next lane up, the state's to the first.
// What each lane hands on is first taken with nothing carried in, which is what it is with
// a carry too unless the chunk is blanks, CRs and LFs alone: such a group is refused. The
// lanes are the compiler's own vectors, which it compiles to the same instructions.
using Lanes = uint64_t __attribute__((vector_size(64)));

__attribute__((target("avx512f"))) inline Lanes handed_on(Lanes lanes, uint64_t first) {
    Lanes firsts = {first};
    return __builtin_shufflevector(lanes, firsts, 8, 0, 1, 2, 3, 4, 5, 6);
}

// The skipped bytes of each lane, as join_chunk finds them: from each run's first LF on,
// others & ~(others + run_starts) being the bytes of a run before its first LF.
__attribute__((target("avx512f"))) inline Lanes skipped_lanes(Lanes others, Lanes spaces,
                                                              Lanes carried) {
    Lanes run_starts = others & ~(spaces << 1 | carried);
    return spaces ^ (others & ~(others + run_starts));
}

__attribute__((target("avx512f"))) bool join_lanes_avx512(const block_copier::LaneMarks& marks,
                                                          bool reduce_blanks,
                                                          block_copier::JoinState& state,
                                                          block_copier::LaneMasks& masks) {
    Lanes blanks;
    Lanes carriage_returns;
    Lanes line_feeds;
    std::memcpy(&blanks, marks.blanks.data(), sizeof blanks);
    std::memcpy(&carriage_returns, marks.carriage_returns.data(), sizeof carriage_returns);
    std::memcpy(&line_feeds, marks.line_feeds.data(), sizeof line_feeds);
    Lanes others = blanks | carriage_returns;
    Lanes spaces = others | line_feeds;
    if (_mm512_cmpeq_epi64_mask(reinterpret_cast<__m512i>(spaces), _mm512_set1_epi64(-1)) != 0) {
        return false;
    }
    Lanes doubled = {};
    if (reduce_blanks)
        doubled = blanks & (blanks << 1 | handed_on(blanks >> 63, state.previous_blank));
    Lanes carried = handed_on(skipped_lanes(others, spaces, Lanes{}) >> 63, state.carried);
    Lanes skipped = skipped_lanes(others, spaces, carried);
    Lanes after_skipped = skipped << 1 | carried;
    Lanes line_starts = ~spaces & after_skipped;
    Lanes later = skipped + (line_feeds & after_skipped);
    // Only a lane of skipped bytes alone could carry out through the carry handed in.
    Lanes carry = (later < skipped) & 1;
    Lanes breaks = (later + handed_on(carry, state.carried_break)) & line_starts;
    Lanes keep = ~(skipped | carriage_returns | doubled) | line_starts >> 1;
    std::memcpy(masks.keep.data(), &keep, sizeof keep);
    std::memcpy(masks.line_starts.data(), &line_starts, sizeof line_starts);
    std::memcpy(masks.breaks.data(), &breaks, sizeof breaks);
    // The last lane's last bytes, for the group after.
    constexpr size_t last = block_copier::lane_group_size - 1;
    state.carried = skipped[last] >> 63;
    state.carried_break = carry[last];
    state.previous_blank = marks.blanks[last] >> 63;
    return true;
}

struct Sse2Kernel {
    static ChunkMarks mark(const uint8_t* chunk) { return mark_sse2(chunk); }
    static size_t pack(const uint8_t* chunk, uint64_t keep, uint8_t* out) {
        return pack_chunk_bytewise(chunk, keep, out);
    }
};

struct Avx2Kernel {
    __attribute__((target("avx2"))) static ChunkMarks mark(const uint8_t* chunk) {
        return mark_avx2(chunk);
    }
    __attribute__((target("avx2"))) static size_t pack(const uint8_t* chunk, uint64_t keep,
                                                       uint8_t* out) {
        return pack_chunk_shuffle(chunk, keep, out);
    }
};

struct Avx512Kernel {
    __attribute__((target("avx512f,avx512bw"))) static ChunkMarks mark(const uint8_t* chunk) {
        return mark_avx512(chunk);
    }
    __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) static size_t pack(
        const uint8_t* chunk, uint64_t keep, uint8_t* out) {
        return pack_chunk_compress(chunk, keep, out);
    }
    __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) static size_t pack_around(
        const uint8_t* chunk, uint64_t before, uint64_t after, uint64_t blanks, uint32_t gap,
        size_t gap_size, uint8_t* out) {
        return pack_around_compress(chunk, before, after, blanks, gap, gap_size, out);
    }
    __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) static size_t pack_as_is(
        const uint8_t* chunk, uint64_t keep, uint8_t* out) {
        return pack_as_is_compress(chunk, keep, out);
    }
    __attribute__((target("avx512f"))) static bool join_lanes(const block_copier::LaneMarks& marks,
                                                              bool reduce_blanks,
                                                              block_copier::JoinState& state,
                                                              block_copier::LaneMasks& masks) {
        return join_lanes_avx512(marks, reduce_blanks, state, masks);
    }
};

CopyResult copy_by_block_sse2(dos::Stream& input, dos::Stream& output,
                              const JoinSettings& settings) {
    return block_copier::copy_by_block<Sse2Kernel>(input, output, settings);
}

// Everything the copy calls is compiled into it, with the kernel's instructions and the bit
// counting ones that come with them.
__attribute__((target("avx2,bmi,popcnt"), flatten)) CopyResult copy_by_block_avx2(
    dos::Stream& input, dos::Stream& output, const JoinSettings& settings) {
    return block_copier::copy_by_block<Avx2Kernel>(input, output, settings);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"), flatten)) CopyResult
copy_by_block_avx512(dos::Stream& input, dos::Stream& output, const JoinSettings& settings) {
    return block_copier::copy_by_block<Avx512Kernel>(input, output, settings);
}

}  // namespace

std::span<const ChunkKernel> chunk_kernels() {
    static const ChunkKernel all[] = {
        {"bytewise", mark_chunk_bytewise, pack_chunk_bytewise, copy_by_block_bytewise},
        {"sse2", mark_sse2, pack_chunk_bytewise, copy_by_block_sse2},
        {"avx2", mark_avx2, pack_chunk_shuffle, copy_by_block_avx2},
        {"avx512", mark_avx512, pack_chunk_compress, copy_by_block_avx512},
    };
    static const size_t count = [] {
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi") ||
            !__builtin_cpu_supports("popcnt")) {
            return size_t{2};
        }
        if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
            !__builtin_cpu_supports("avx512vbmi2") || !__builtin_cpu_supports("bmi2")) {
            return size_t{3};
        }
        return size_t{4};
    }();
    return std::span<const ChunkKernel>(all, count);
}

}  // namespace parmel
