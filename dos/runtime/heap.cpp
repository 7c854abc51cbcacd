// SPDX-License-Identifier: BSD-2-Clause
// The heap: exact-size free lists for small blocks, a first-fit list for large ones, and
// arenas handed out from the bottom. Each block carries its size in the four bytes before it.
#include "heap.h"

#include <array>

#include "machine.h"

extern "C" {
void xms_call(machine::Registers* registers);
extern uint32_t xms_entry;
}

namespace heap {

namespace {

constexpr uint32_t segment_bytes = 0x10000;
constexpr size_t header_bytes = 4;
constexpr size_t granule = 8;
constexpr size_t small_limit = 1024;
constexpr size_t split_least = 64;
// Extended memory the program takes at most, so that the sort it starts finds some too.
constexpr uint32_t extended_most_kib = 4096;
constexpr uint16_t xms_installed = 0x80;

struct FreeBlock {
    FreeBlock* next;
};

struct Arena {
    uintptr_t next = 0;
    uintptr_t limit = 0;
    uintptr_t first = 0;
};

std::array<FreeBlock*, small_limit / granule + 1> small_lists{};
FreeBlock* large_list = nullptr;
Arena extended;
Arena conventional;
uint8_t* low_block = nullptr;
uint16_t xms_handle = 0;
bool xms_held = false;

uint32_t& block_size(void* block) {
    return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(block) - header_bytes);
}

void* from_arena(Arena& arena, size_t size) {
    if (arena.limit - arena.next < size) return nullptr;
    uint8_t* block = reinterpret_cast<uint8_t*>(arena.next) + header_bytes;
    arena.next += size;
    block_size(block) = static_cast<uint32_t>(size);
    return block;
}

void start_extended() {
    machine::Registers registers;
    registers.eax = 0x4300;
    machine::multiplex_call(registers);
    if ((registers.eax & 0xFF) != xms_installed) return;
    registers = {};
    registers.eax = 0x4310;
    machine::multiplex_call(registers);
    xms_entry = (uint32_t{registers.es} << 16) | (registers.ebx & 0xFFFF);

    registers = {};
    registers.eax = 0x0800;  // largest free block, in KiB
    xms_call(&registers);
    uint32_t kib = registers.eax & 0xFFFF;
    if (kib > extended_most_kib) kib = extended_most_kib;
    if (kib == 0) return;
    registers = {};
    registers.eax = 0x0900;
    registers.edx = kib;
    xms_call(&registers);
    if ((registers.eax & 0xFFFF) != 1) return;
    xms_handle = static_cast<uint16_t>(registers.edx);
    xms_held = true;
    registers.eax = 0x0C00;  // lock: the block's physical address in DX:BX
    xms_call(&registers);
    if ((registers.eax & 0xFFFF) != 1) return stop();
    uint32_t physical = ((registers.edx & 0xFFFF) << 16) | (registers.ebx & 0xFFFF);
    registers = {};
    registers.eax = 0x0500;  // the address line above 1 MiB, for this program
    xms_call(&registers);
    if ((registers.eax & 0xFFFF) != 1) return stop();
    extended.first = extended.next = physical - machine::program_base();
    extended.next = (extended.next + granule - 1) / granule * granule;
    extended.limit = extended.first + kib * 1024;
}

}  // namespace

bool start(uint16_t memory_top_segment) {
    conventional.first = conventional.next = segment_bytes;
    uint32_t top = (uint32_t{memory_top_segment} << 4) - machine::program_base();
    conventional.limit = top > segment_bytes ? top : segment_bytes;
    low_block = static_cast<uint8_t*>(from_arena(conventional, machine::low_buffer_size + granule));
    if (low_block == nullptr) return false;
    start_extended();
    // Standard output's block and the program's first tables: below this even the memory
    // message could not be shown, and PARMEL and TOLVERIN, which have none, never run short.
    uint32_t room = (conventional.limit - conventional.next) + (extended.limit - extended.next);
    if (room >= least_bytes) return true;
    stop();
    return false;
}

uint8_t* low_buffer() {
    return low_block;
}

void stop() {
    if (!xms_held) return;
    xms_held = false;
    extended = {};
    machine::Registers registers;
    registers.eax = 0x0D00;
    registers.edx = xms_handle;
    xms_call(&registers);
    registers.eax = 0x0600;
    xms_call(&registers);
    registers.eax = 0x0A00;
    registers.edx = xms_handle;
    xms_call(&registers);
}

namespace {

// First fit from the list of large free blocks, the rest split off when it is worth a block.
void* from_large_list(size_t size) {
    for (FreeBlock** link = &large_list; *link != nullptr; link = &(*link)->next) {
        FreeBlock* block = *link;
        uint32_t found = block_size(block);
        if (found < size) continue;
        *link = block->next;
        if (found - size >= split_least) {
            block_size(block) = static_cast<uint32_t>(size);
            void* rest = reinterpret_cast<uint8_t*>(block) + size;
            block_size(rest) = static_cast<uint32_t>(found - size);
            release(rest);
        }
        return block;
    }
    return nullptr;
}

}  // namespace

void* allocate(size_t wanted) {
    if (wanted > 0x7FFFFFF0) return nullptr;
    size_t size = (wanted + header_bytes + granule - 1) / granule * granule;
    if (size <= small_limit) {
        FreeBlock*& list = small_lists[size / granule];
        if (list != nullptr) {
            FreeBlock* block = list;
            list = block->next;
            return block;
        }
    } else if (void* block = from_large_list(size)) {
        return block;
    }
    if (void* block = from_arena(extended, size)) return block;
    if (void* block = from_arena(conventional, size)) return block;
    // The arenas are used up: a small block from a large one given back (a sort's freed run).
    return size <= small_limit ? from_large_list(size) : nullptr;
}

void release(void* block) {
    if (block == nullptr) return;
    uint32_t size = block_size(block);
    auto* freed = static_cast<FreeBlock*>(block);
    FreeBlock*& list = size <= small_limit ? small_lists[size / granule] : large_list;
    freed->next = list;
    list = freed;
}

uint16_t conventional_paragraphs_in_use() {
    return static_cast<uint16_t>((conventional.next + 15) / 16);
}

void conventional_regrown(uint16_t paragraphs) {
    uintptr_t top = uintptr_t{paragraphs} * 16;
    if (top < conventional.next) top = conventional.next;
    conventional.limit = top;
}

Figures figures() {
    return {static_cast<uint32_t>(extended.limit - extended.first),
            static_cast<uint32_t>(conventional.limit - conventional.first),
            static_cast<uint32_t>(extended.next - extended.first),
            static_cast<uint32_t>(conventional.next - conventional.first)};
}

}  // namespace heap
