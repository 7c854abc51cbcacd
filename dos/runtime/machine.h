// SPDX-License-Identifier: BSD-2-Clause
// The real-mode machine as the DOS build's C++ sees it: register blocks for the interrupt
// gates, and the conversion between the program's 32-bit offsets and DOS segment:offset pairs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

// Laid out as the gates in entry.S read and write it.
struct Registers {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
    uint32_t esi = 0;
    uint32_t edi = 0;
    uint16_t ds = 0;
    uint16_t es = 0;
    uint16_t flags = 0;
    uint16_t unused = 0;

    bool carry() const { return (flags & 1) != 0; }
    uint16_t ax() const { return static_cast<uint16_t>(eax); }
};

inline constexpr uint16_t carry_flag = 1;

// DOS services (INT 21h), the BIOS video services (INT 10h) and the multiplex interrupt.
void dos_call(Registers& registers);
void video_call(Registers& registers);
void multiplex_call(Registers& registers);

// The program's segment (its PSP): every pointer is an offset from its base.
uint16_t program_segment();
inline uint32_t program_base() {
    return uint32_t{program_segment()} << 4;
}

// Linear addresses, as DOS and the hardware count them.
inline uint32_t linear(const void* pointer) {
    return program_base() + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
// A pointer to memory DOS or the hardware names by its address (the display, the environment).
template <typename T>
inline T* at_linear(uint32_t address) {
    uintptr_t offset = address - program_base();
    return reinterpret_cast<T*>(offset);  // NOLINT(performance-no-int-to-ptr)
}

// The segment and offset DOS is given for a buffer below 1 MiB.
struct FarPointer {
    uint16_t segment = 0;
    uint16_t offset = 0;
};
inline FarPointer far_pointer(const void* pointer) {
    uint32_t address = linear(pointer);
    return {static_cast<uint16_t>(address >> 4), static_cast<uint16_t>(address & 0xF)};
}
// Whether DOS can reach size bytes at pointer with one segment:offset pair.
inline bool reachable_by_dos(const void* pointer, size_t size) {
    return linear(pointer) + size <= 0xA0000;
}

// The buffer below 1 MiB through which data in extended memory goes to DOS.
inline constexpr size_t low_buffer_size = 8192;

// The program segment prefix at offset 0, hidden from the compiler, which would take a
// pointer to so low an address for a null one.
inline const uint8_t* program_prefix() {
    const uint8_t* prefix;
    asm("xorl %0, %0" : "=r"(prefix));
    return prefix;
}
template <typename T>
inline T prefix_field(size_t offset) {
    T value;
    __builtin_memcpy(&value, program_prefix() + offset, sizeof value);
    return value;
}

}  // namespace machine
