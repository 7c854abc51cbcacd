// SPDX-License-Identifier: BSD-2-Clause
// Running a command on DOS (4B00h): the command processor named by COMSPEC gets "/C command",
// with the program's memory shrunk to what it uses while the command runs. A command too long
// for a command tail whose file names all lie in one directory is run from that directory
// with the names alone: KORVEL's sort of work files in a directory as deep as DOS allows.
#include <algorithm>
#include <array>
#include <cstring>

#include "dos_services.h"
#include "heap.h"
#include "machine.h"

namespace dos {

namespace {

constexpr int command_not_run = -1;
// SORT at the least it sorts in (152 KiB, in runs of 16 KiB merged two at a time, measured in
// DOSBox, whose command processor takes none) and 8 KiB more: a command with less free memory is
// not run, as SORT would fail where the command processor cannot report it and KORVEL would read a
// short sort.
constexpr uint16_t command_least_paragraphs = 0x2801;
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
// The length byte, the text after it and its CR.
std::array<uint8_t, dos_command_limit + 5> command_tail;
static_assert(command_tail.size() == 128, "a command tail is 128 bytes");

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

// "/C " and the command in the tail, "/C " and its length counted in the length byte; false
// when it does not fit. A command too long for it, whose file names (words holding a drive or a
// "\\") all lie in one directory, goes with the names alone: directory is then the one they
// share ("C:\\WORK\\", "TMP\\").
__attribute__((noinline)) bool fill_tail(std::string_view command, std::string_view& directory) {
    constexpr std::string_view switch_text = "/C ";
    uint8_t* out = std::copy(switch_text.begin(), switch_text.end(), command_tail.begin() + 1);
    uint8_t* end = command_tail.begin() + 1 + switch_text.size() + dos_command_limit;
    if (command.size() > dos_command_limit) {
        // The last file name's directory, up to its last "\\" or ":".
        size_t cut = command.size();
        while (cut > 0 && command[cut - 1] != '\\' && command[cut - 1] != ':') --cut;
        size_t first = cut;
        while (first > 0 && command[first - 1] != ' ') --first;
        directory = command.substr(first, cut - first);
    }
    bool word_start = true;
    for (size_t at = 0; at < command.size();) {
        if (word_start && !directory.empty() && command.size() - at >= directory.size() &&
            std::memcmp(command.data() + at, directory.data(), directory.size()) == 0) {
            at += directory.size();
        }
        char c = command[at++];
        if (!directory.empty() && (c == '\\' || c == ':' || c == '"')) return false;
        if (out == end) return false;
        *out++ = static_cast<uint8_t>(c);
        word_start = c == ' ';
    }
    command_tail[0] = static_cast<uint8_t>(out - command_tail.begin() - 1);
    *out = '\r';
    return true;
}

constexpr size_t directory_room = 68;

// The current directory of one drive, and the way back to it.
struct DriveDirectory {
    uint8_t drive = 0;  // 0 for A:
    // "X:\\" and the directory as DOS 47h gives it.
    std::array<char, directory_room> path{};

    bool read(uint8_t which) {
        drive = which;
        path[0] = static_cast<char>('A' + which);
        path[1] = ':';
        path[2] = '\\';
        machine::Registers registers;
        machine::FarPointer target = machine::far_pointer(path.data() + 3);
        registers.eax = 0x4700;
        registers.edx = uint32_t{which} + 1;
        registers.ds = target.segment;
        registers.esi = target.offset;
        machine::dos_call(registers);
        return !registers.carry();
    }
};

bool dos_succeeds(uint32_t eax, const char* path) {
    machine::Registers registers;
    registers.eax = eax;
    if (path != nullptr) {
        machine::FarPointer far = machine::far_pointer(path);
        registers.ds = far.segment;
        registers.edx = far.offset;
    }
    machine::dos_call(registers);
    return !registers.carry();
}

void select_drive(uint8_t drive) {
    machine::Registers registers;
    registers.eax = 0x0E00;
    registers.edx = drive;
    machine::dos_call(registers);
}

// The command processor is started in the directory of a shortened command, and the current
// drive and directories are put back afterwards.
class DirectoryVisit {
public:
    __attribute__((noinline)) bool enter(std::string_view directory) {
        machine::Registers registers;
        registers.eax = 0x1900;
        machine::dos_call(registers);
        auto home = static_cast<uint8_t>(registers.eax & 0xFF);
        uint8_t target = home;
        if (directory.size() >= 2 && directory[1] == ':') {
            target = static_cast<uint8_t>(fold(directory[0]) - 'A');
            directory.remove_prefix(2);
        }
        if (!home_.read(home) || !target_.read(target)) return false;
        // "C:\\" is the root; "C:" alone, the drive's current directory.
        if (directory.size() > 1) directory.remove_suffix(1);
        if (!directory.empty()) {
            std::array<char, directory_room + 2> path{target_.path[0], ':'};
            if (directory.size() >= directory_room) return false;
            std::copy(directory.begin(), directory.end(), path.begin() + 2);
            if (!dos_succeeds(0x3B00, path.data())) return false;
        }
        entered_ = true;
        if (target != home) select_drive(target);
        return true;
    }
    __attribute__((noinline)) ~DirectoryVisit() {
        if (!entered_) return;
        dos_succeeds(0x3B00, target_.path.data());
        select_drive(home_.drive);
        dos_succeeds(0x3B00, home_.path.data());
    }

private:
    DriveDirectory home_;
    DriveDirectory target_;
    bool entered_ = false;
};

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
    if (!processor || processor->empty() || command.find('\0') != std::string_view::npos) {
        return command_not_run;
    }
    DirectoryVisit visit;
    std::string_view directory;
    if (!fill_tail(command, directory) || (!directory.empty() && !visit.enter(directory))) {
        return command_not_run;
    }
    const char* program = low_path(*processor, 1);
    if (program == nullptr) return command_not_run;
    uint16_t segment = machine::program_segment();
    load_block = {};
    load_block.tail_offset = machine::far_pointer(command_tail.data()).offset;
    load_block.tail_segment = machine::far_pointer(command_tail.data()).segment;
    load_block.first_file_block_offset = first_file_block_offset;
    load_block.first_file_block_segment = segment;
    load_block.second_file_block_offset = second_file_block_offset;
    load_block.second_file_block_segment = segment;

    uint16_t full =
        static_cast<uint16_t>(machine::prefix_field<uint16_t>(memory_top_offset) - segment);
    resize_memory(heap::conventional_paragraphs_in_use());

    machine::Registers registers;
    registers.eax = 0x4800;
    registers.ebx = 0xFFFF;  // fails, with the largest free block in BX
    machine::dos_call(registers);
    bool loaded = (registers.ebx & 0xFFFF) >= command_least_paragraphs;
    if (loaded) {
        machine::FarPointer name = machine::far_pointer(program);
        machine::FarPointer block = machine::far_pointer(&load_block);
        registers = {};
        registers.eax = 0x4B00;
        registers.ds = name.segment;
        registers.edx = name.offset;
        registers.es = block.segment;
        registers.ebx = block.offset;
        machine::dos_call(registers);
        loaded = !registers.carry();
    }

    heap::conventional_regrown(resize_memory(full));
    if (!loaded) return command_not_run;
    registers = {};
    registers.eax = 0x4D00;
    machine::dos_call(registers);
    return static_cast<int>(registers.eax & 0xFFFF);
}

}  // namespace dos
