// SPDX-License-Identifier: BSD-2-Clause
// The C++ start of a DOS program: the critical-error handler, the heap, static objects, the
// command tail split into arguments for the program's main, and the way out.
#include <span>
#include <string>
#include <vector>

#include "dos.h"
#include "heap.h"
#include "machine.h"
#include "runtime.h"

extern "C" {
void control_break_handler();
void critical_error_handler();
void interrupt_10(machine::Registers*);
void interrupt_21(machine::Registers*);
void interrupt_2f(machine::Registers*);
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
}

int main(int argc, char** argv);

namespace machine {

void dos_call(Registers& registers) {
    interrupt_21(&registers);
}
void video_call(Registers& registers) {
    interrupt_10(&registers);
}
void multiplex_call(Registers& registers) {
    interrupt_2f(&registers);
}

uint16_t program_segment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

}  // namespace machine

namespace {

constexpr uintptr_t memory_top_offset = 0x02;
constexpr uintptr_t environment_segment_offset = 0x2C;
constexpr uintptr_t tail_length_offset = 0x80;
constexpr uintptr_t tail_text_offset = 0x81;
constexpr uint8_t control_break_vector = 0x23;
constexpr uint8_t critical_error_vector = 0x24;

// DOS puts both vectors back from the PSP when the program ends.
void install_handler(uint8_t vector, void (*handler)()) {
    machine::Registers registers;
    registers.eax = 0x2500 | vector;
    registers.ds = machine::program_segment();
    registers.edx = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handler));
    machine::dos_call(registers);
}

// The program's own path, which DOS 3 and later put after the environment's strings.
std::string program_path() {
    uint32_t address = uint32_t{machine::prefix_field<uint16_t>(environment_segment_offset)} << 4;
    const char* entry = machine::at_linear<const char>(address);
    while (*entry != '\0') entry += std::string_view(entry).size() + 1;
    return std::string(entry + 1 + sizeof(uint16_t));
}

// The command tail split as DOS programs split it: entry 0 is the program's path.
std::vector<std::string> arguments() {
    auto length = machine::prefix_field<uint8_t>(tail_length_offset);
    std::string_view tail(
        reinterpret_cast<const char*>(machine::program_prefix() + tail_text_offset), length);
    if (size_t end = tail.find('\r'); end != std::string_view::npos) tail = tail.substr(0, end);
    std::vector<std::string> arguments{program_path()};
    for (dos::TailArgument& argument : dos::split_command_tail(tail)) {
        arguments.push_back(std::move(argument.text));
    }
    return arguments;
}

}  // namespace

extern "C" void release_extended_memory() {
    heap::stop();
}

namespace runtime {

void refuse_start(const char* message) {
    machine::Registers registers;
    registers.eax = 0x0900;
    registers.ds = machine::program_segment();
    registers.edx = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(message));
    machine::dos_call(registers);
    exit_program(1);
}

}  // namespace runtime

namespace {

constexpr uint16_t least_dos_version = 0x030A;

// "This program needs DOS n.nn or later.", shown before anything else is set up.
void check_dos_version() {
    uint16_t needed = &program_dos_version != nullptr ? program_dos_version : least_dos_version;
    machine::Registers registers;
    registers.eax = 0x3000;
    machine::dos_call(registers);
    auto running =
        static_cast<uint16_t>(((registers.eax & 0xFF) << 8) | ((registers.eax >> 8) & 0xFF));
    if (running >= needed) return;
    static char text[] = "This program needs DOS 0.00 or later.\r\n$";
    constexpr size_t major_at = 23;
    unsigned minor = needed & 0xFF;
    text[major_at] = static_cast<char>('0' + (needed >> 8) % 10);
    text[major_at + 2] = static_cast<char>('0' + minor / 10 % 10);
    text[major_at + 3] = static_cast<char>('0' + minor % 10);
    runtime::refuse_start(text);
}

}  // namespace

extern "C" [[noreturn]] void dos_start() {
    check_dos_version();
    install_handler(critical_error_vector, &critical_error_handler);
    install_handler(control_break_vector, &control_break_handler);
    if (!heap::start(machine::prefix_field<uint16_t>(memory_top_offset))) {
        runtime::refuse_start(start_refused_text);
    }
    for (auto** constructor = __init_array_start; constructor != __init_array_end; ++constructor) {
        (*constructor)();
    }
    int status = 0;
    {
        std::vector<std::string> texts = arguments();
        std::vector<char*> pointers;
        pointers.reserve(texts.size() + 1);
        for (std::string& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        status = main(static_cast<int>(texts.size()), pointers.data());
    }
    runtime::exit_program(status);
}
