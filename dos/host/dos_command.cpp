// SPDX-License-Identifier: BSD-2-Clause
// Running a command on DOS (4B00h): the command processor named by COMSPEC gets "/C command",
// with the program's memory shrunk to what it uses while the command runs.
#include <algorithm>

#include "dos_services.h"
#include "heap.h"
#include "machine.h"

namespace dos {

namespace {

constexpr int command_not_run = -1;
constexpr uint16_t environment_segment_offset = 0x2C;
constexpr uint16_t memory_top_offset = 0x02;
constexpr uint16_t first_file_block_offset = 0x5C;
constexpr uint16_t second_file_block_offset = 0x6C;

struct __attribute__((packed)) LoadBlock {
    uint16_t environment = 0;  // 0: a copy of ours
    uint16_t tail_offset = 0;
    uint16_t tail_segment = 0;
    uint16_t first_file_block_offset = 0;
    uint16_t first_file_block_segment = 0;
    uint16_t second_file_block_offset = 0;
    uint16_t second_file_block_segment = 0;
};

LoadBlock load_block;
uint8_t command_tail[128];

// Resizes the program's memory block; the paragraphs it has afterwards.
uint16_t resize_memory(uint16_t paragraphs) {
    machine::Registers registers;
    registers.eax = 0x4A00;
    registers.ebx = paragraphs;
    registers.es = machine::program_segment();
    machine::dos_call(registers);
    if (!registers.carry()) return paragraphs;
    // Not all of it: take the most DOS can give.
    uint16_t most = static_cast<uint16_t>(registers.ebx);
    registers.eax = 0x4A00;
    registers.ebx = most;
    registers.es = machine::program_segment();
    machine::dos_call(registers);
    return registers.carry() ? 0 : most;
}

}  // namespace

std::optional<std::string> environment_value(std::string_view name) {
    uint32_t address = uint32_t{machine::prefix_field<uint16_t>(environment_segment_offset)} << 4;
    const char* entry = machine::at_linear<const char>(address);
    while (*entry != '\0') {
        std::string_view text(entry);
        if (text.size() > name.size() && text[name.size()] == '=' &&
            text.substr(0, name.size()) == name) {
            return std::string(text.substr(name.size() + 1));
        }
        entry += text.size() + 1;
    }
    return std::nullopt;
}

int DosServices::run_command(std::string_view command) {
    standard_output_->flush();
    std::optional<std::string> processor = environment_value("COMSPEC");
    if (!processor || processor->empty() || command.size() > dos_command_limit ||
        command.find('\0') != std::string_view::npos) {
        return command_not_run;
    }
    const char* program = low_path(*processor, 1);
    if (program == nullptr) return command_not_run;

    std::string tail = "/C ";
    tail += command;
    command_tail[0] = static_cast<uint8_t>(tail.size());
    std::copy(tail.begin(), tail.end(), command_tail + 1);
    command_tail[tail.size() + 1] = '\r';
    uint16_t segment = machine::program_segment();
    load_block = {};
    load_block.tail_offset = machine::far_pointer(command_tail).offset;
    load_block.tail_segment = machine::far_pointer(command_tail).segment;
    load_block.first_file_block_offset = first_file_block_offset;
    load_block.first_file_block_segment = segment;
    load_block.second_file_block_offset = second_file_block_offset;
    load_block.second_file_block_segment = segment;

    uint16_t full =
        static_cast<uint16_t>(machine::prefix_field<uint16_t>(memory_top_offset) - segment);
    resize_memory(heap::conventional_paragraphs_in_use());

    machine::Registers registers;
    machine::FarPointer name = machine::far_pointer(program);
    machine::FarPointer block = machine::far_pointer(&load_block);
    registers.eax = 0x4B00;
    registers.ds = name.segment;
    registers.edx = name.offset;
    registers.es = block.segment;
    registers.ebx = block.offset;
    machine::dos_call(registers);
    bool loaded = !registers.carry();
    machine::restore_flat_mode();

    heap::conventional_regrown(resize_memory(full));
    if (!loaded) return command_not_run;
    registers = {};
    registers.eax = 0x4D00;
    machine::dos_call(registers);
    return static_cast<int>(registers.eax & 0xFFFF);
}

}  // namespace dos
