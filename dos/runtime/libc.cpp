// SPDX-License-Identifier: BSD-2-Clause
// The C library functions the programs and the standard headers call, in plain loops (memcpy,
// memmove and memset are in entry.S); -fno-builtin keeps each from becoming a call of itself.
#include <cstddef>
#include <cstdint>

extern "C" {

// Compares and searches bytes and strings, and supplies the 64-bit division helpers the compiler
// calls on a 32-bit target. The comparisons treat bytes as unsigned and return -1, 0 or 1. The
// division helpers all go through __udivmoddi4, which works on unsigned values; the signed ones
// pass it magnitudes and put the sign back afterwards.
int memcmp(const void* first, const void* second, size_t size) {
    const auto* a = static_cast<const uint8_t*>(first);
    const auto* b = static_cast<const uint8_t*>(second);
    for (; size > 0; --size, ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
    }
    return 0;
}

void* memchr(const void* bytes, int value, size_t size) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    for (; size > 0; --size, ++in) {
        if (*in == static_cast<uint8_t>(value)) return const_cast<uint8_t*>(in);
    }
    return nullptr;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

int strcmp(const char* first, const char* second) {
    for (;; ++first, ++second) {
        auto a = static_cast<uint8_t>(*first);
        auto b = static_cast<uint8_t>(*second);
        if (a != b) return a < b ? -1 : 1;
        // Both strings have ended, since the bytes are equal here.
        if (a == 0) return 0;
    }
}

int strncmp(const char* first, const char* second, size_t size) {
    for (; size > 0; --size, ++first, ++second) {
        auto a = static_cast<uint8_t>(*first);
        auto b = static_cast<uint8_t>(*second);
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return 0;
    }
    return 0;
}

char* strchr(const char* text, int value) {
    for (;; ++text) {
        // Tested before the end of the text, so that searching for NUL finds the terminator.
        if (*text == static_cast<char>(value)) return const_cast<char*>(text);
        if (*text == '\0') return nullptr;
    }
}

// 64-bit division for a 32-bit processor, one bit a step.
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    uint64_t quotient = 0;
    uint64_t rest = 0;
    // A zero divisor gives 0 and leaves *remainder unwritten; __umoddi3 and __moddi3 start theirs
    // at 0 for that reason.
    if (divisor == 0) return 0;
    // When both values fit in 32 bits the processor's own division does the work, with no call
    // back into this function.
    if ((dividend >> 32) == 0 && (divisor >> 32) == 0) {
        auto low_dividend = static_cast<uint32_t>(dividend);
        auto low_divisor = static_cast<uint32_t>(divisor);
        if (remainder != nullptr) *remainder = low_dividend % low_divisor;
        return low_dividend / low_divisor;
    }
    // Long division from the top bit down. For 0x100000000 / 0x10000, rest becomes 1 at bit 32 and
    // doubles until it equals the divisor at bit 16, which sets quotient bit 16: 0x10000, rest 0.
    // Before the last shift rest holds at most 63 dividend bits, so no shift loses one.
    for (int bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((dividend >> bit) & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= uint64_t{1} << bit;
        }
    }
    if (remainder != nullptr) *remainder = rest;
    return quotient;
}

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) {
    return __udivmoddi4(dividend, divisor, nullptr);
}

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
    uint64_t rest = 0;
    __udivmoddi4(dividend, divisor, &rest);
    return rest;
}

int64_t __divdi3(int64_t dividend, int64_t divisor) {
    // The quotient is negative when exactly one operand is, and it rounds toward zero: -7 / 2
    // divides 7 by 2 and negates 3.
    bool negative = (dividend < 0) != (divisor < 0);
    uint64_t a = dividend < 0 ? 0 - static_cast<uint64_t>(dividend) : dividend;
    uint64_t b = divisor < 0 ? 0 - static_cast<uint64_t>(divisor) : divisor;
    uint64_t quotient = __udivmoddi4(a, b, nullptr);
    return static_cast<int64_t>(negative ? 0 - quotient : quotient);
}

int64_t __moddi3(int64_t dividend, int64_t divisor) {
    uint64_t a = dividend < 0 ? 0 - static_cast<uint64_t>(dividend) : dividend;
    uint64_t b = divisor < 0 ? 0 - static_cast<uint64_t>(divisor) : divisor;
    uint64_t rest = 0;
    __udivmoddi4(a, b, &rest);
    // The remainder takes the dividend's sign alone: -7 % 2 is -1 and 7 % -2 is 1, which keeps
    // quotient * divisor + remainder equal to the dividend.
    return static_cast<int64_t>(dividend < 0 ? 0 - rest : rest);
}

}  // extern "C"
