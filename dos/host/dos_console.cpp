// SPDX-License-Identifier: BSD-2-Clause
// The console and the display on DOS: the key read, the console driver's display-mode query
// and installation check, the BIOS video mode and cursor, and the cells at B800h.
#include <cstring>

#include "dos_services.h"
#include "machine.h"

namespace dos {

namespace {

// The functions that ask DOS or the BIOS load a register block, make the call and decode what
// comes back, while the two screen functions copy display memory directly. DOS takes a buffer as
// segment and offset, so read_key and display_mode hand it the file-level variables below. These
// are shared by successive calls, so each answer is copied out before returning.
constexpr uint32_t display_memory = 0xB8000;
constexpr size_t display_memory_size = 0x8000;
constexpr uint8_t driver_installed = 0xFF;
constexpr uint16_t standard_input_handle = 0;

DisplayModeBlock low_block;
uint8_t key_byte;

}  // namespace

int DosServices::read_key() {
    // Buffered output, such as a prompt, must appear before the wait for a key.
    standard_output_->flush();
    std::optional<uint16_t> input = device_information(standard_input_handle);
    machine::Registers registers;
    // A failed query, or a character device that is not console input, falls through to the handle
    // read.
    if (input && (*input & device_is_character) != 0 && (*input & device_is_console_input) != 0) {
        registers.eax = 0x0800;
        machine::dos_call(registers);
        return static_cast<int>(registers.eax & 0xFF);
    }
    // Redirected input: one byte a key, and the end of the input ends the wait.
    machine::FarPointer target = machine::far_pointer(&key_byte);
    registers.eax = 0x3F00;
    registers.ebx = standard_input_handle;
    registers.ecx = 1;
    registers.ds = target.segment;
    registers.edx = target.offset;
    machine::dos_call(registers);
    // Carry comes first, since AX then holds an error code, not a count.
    if (registers.carry() || (registers.eax & 0xFFFF) == 0) return -1;
    return key_byte;
}

bool DosServices::display_mode(int handle, DisplayModeBlock& block) {
    // Copied in as well as out, because the request carries the caller's fields; on failure the
    // caller's block stays unchanged.
    low_block = block;
    machine::FarPointer target = machine::far_pointer(&low_block);
    machine::Registers registers;
    registers.eax = 0x440C;
    registers.ebx = static_cast<uint32_t>(handle);
    registers.ecx = 0x037F;
    registers.ds = target.segment;
    registers.edx = target.offset;
    machine::dos_call(registers);
    if (registers.carry()) return false;
    block = low_block;
    return true;
}

int DosServices::video_mode() {
    machine::Registers registers;
    registers.eax = 0x0F00;
    machine::video_call(registers);
    // AH holds the column count: AX 5003h yields mode 3.
    return static_cast<int>(registers.eax & 0xFF);
}

bool DosServices::console_driver_installed() {
    machine::Registers registers;
    registers.eax = 0x1A00;
    machine::multiplex_call(registers);
    return (registers.eax & 0xFF) == driver_installed;
}

bool DosServices::read_screen(size_t offset, std::span<uint8_t> bytes) {
    // Testing the offset first keeps the subtraction from wrapping. Offset 7FFEh leaves 2 bytes,
    // so a span of 4 is refused whole.
    if (offset > display_memory_size || bytes.size() > display_memory_size - offset) return false;
    std::memcpy(bytes.data(), machine::at_linear<const uint8_t>(display_memory + offset),
                bytes.size());
    return true;
}

bool DosServices::write_screen(size_t offset, std::span<const uint8_t> bytes) {
    if (offset > display_memory_size || bytes.size() > display_memory_size - offset) return false;
    std::memcpy(machine::at_linear<uint8_t>(display_memory + offset), bytes.data(), bytes.size());
    return true;
}

CursorPosition DosServices::cursor() {
    machine::Registers registers;
    registers.eax = 0x0300;
    registers.ebx = 0;  // page 0
    machine::video_call(registers);
    return {static_cast<int>((registers.edx >> 8) & 0xFF), static_cast<int>(registers.edx & 0xFF)};
}

void DosServices::place_cursor(CursorPosition position) {
    machine::Registers registers;
    registers.eax = 0x0200;
    registers.ebx = 0;
    // The masks keep a large column out of the row's byte; row 24, column 79 gives 184Fh, the
    // layout cursor() unpacks.
    registers.edx = (static_cast<uint32_t>(position.row & 0xFF) << 8) |
                    static_cast<uint32_t>(position.column & 0xFF);
    machine::video_call(registers);
}

}  // namespace dos
