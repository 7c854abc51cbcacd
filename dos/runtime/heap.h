// SPDX-License-Identifier: BSD-2-Clause
// The DOS build's heap: blocks from an extended-memory block when a driver lends one, then
// from conventional memory above the program's segment, reached through 32-bit offsets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace heap {

// Takes the memory above the program's segment and, when there is a driver, extended memory.
// False when there is not room for the buffer DOS reaches and least_bytes of heap beside it:
// too little to start.
bool start(uint16_t memory_top_segment);
inline constexpr uint32_t least_bytes = uint32_t{48} * 1024;
// Gives the extended-memory block back; every way out of the program passes here.
void stop();

void* allocate(size_t size);

// machine::low_buffer_size bytes of conventional memory just above the program's segment,
// taken at start: DOS reaches them, and the segment keeps its room for the stack.
uint8_t* low_buffer();
void release(void* block);

// Paragraphs of conventional memory from the program's segment to the end of what the heap has
// handed out there: what the program must keep while another program runs.
uint16_t conventional_paragraphs_in_use();
// After another program ran: the memory block is again as large as paragraphs.
void conventional_regrown(uint16_t paragraphs);

struct Figures {
    uint32_t extended_bytes = 0;      // lent by the driver
    uint32_t conventional_bytes = 0;  // above the program's segment
    uint32_t extended_used = 0;       // highest point reached
    uint32_t conventional_used = 0;
};
Figures figures();

}  // namespace heap
