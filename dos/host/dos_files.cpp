// SPDX-License-Identifier: BSD-2-Clause
// Files on DOS: handles opened, read, written and closed through INT 21h, delete, the true
// name of a file, the current directory and the directory search through a transfer area.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "dos_services.h"
#include "heap.h"
#include "machine.h"
#include "runtime.h"

namespace dos {

namespace {

constexpr size_t path_room = 128;
constexpr int path_slots = 2;
std::array<std::array<char, path_room>, path_slots> low_paths;

struct __attribute__((packed)) SearchArea {
    uint8_t reserved[21];
    uint8_t attribute;
    uint16_t time;
    uint16_t date;
    uint32_t size;
    char name[13];
    uint8_t rest[128 - 43];
};
SearchArea search_area;
constexpr uint16_t search_attributes = 0x37;

__attribute__((noinline)) machine::Registers call(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0,
                                                  const void* data = nullptr) {
    machine::Registers registers;
    registers.eax = eax;
    registers.ebx = ebx;
    registers.ecx = ecx;
    registers.ds = machine::program_segment();
    if (data != nullptr) {
        machine::FarPointer far = machine::far_pointer(data);
        registers.ds = far.segment;
        registers.edx = far.offset;
    }
    machine::dos_call(registers);
    return registers;
}

class HandleFile;
// Every file open() opened and its stream, newest first.
HandleFile* open_files = nullptr;

// The work files a broken run leaves no trace of: those named by the program (a path whose
// last part is one of program_work_files) and those the program marks itself.
struct WorkFile {
    WorkFile* next;
    std::array<char, path_room> path;
};
WorkFile* work_files = nullptr;

WorkFile** work_file_link(std::string_view path) {
    WorkFile** link = &work_files;
    while (*link != nullptr && std::string_view((*link)->path.data()) != path) {
        link = &(*link)->next;
    }
    return link;
}

bool names_work_file(std::string_view path) {
    if (program_work_files == nullptr) return false;
    std::string_view name = path.substr(path.find_last_of("\\/:") + 1);
    for (const char* listed = program_work_files; *listed != '\0';
         listed += std::strlen(listed) + 1) {
        size_t at = 0;
        while (at < name.size() && fold(name[at]) == listed[at]) ++at;
        if (at == name.size() && listed[at] == '\0') return true;
    }
    return false;
}

void note_if_work_file(std::string_view path) {
    if (names_work_file(path)) remove_when_broken(path);
}

class HandleFile final : public RawFile {
public:
    HandleFile(uint16_t handle, bool owned) : handle_(handle), owned_(owned) {}
    ~HandleFile() override {
        close();
        for (HandleFile** link = &open_files; *link != nullptr; link = &(*link)->next_open_) {
            if (*link == this) {
                *link = next_open_;
                break;
            }
        }
    }

    // Registers the file with the stream that buffers it, so that close_open_files() reaches it.
    void opened_with(Stream* stream) {
        stream_ = stream;
        next_open_ = open_files;
        open_files = this;
    }
    Stream* stream() const { return stream_; }
    HandleFile* next_open() const { return next_open_; }

    long read(uint8_t* data, size_t size) override {
        size_t done = 0;
        while (done < size) {
            size_t part = std::min(size - done, size_t{0xFE00});
            uint8_t* target = data + done;
            bool direct = machine::reachable_by_dos(target, part);
            if (!direct) part = std::min(part, machine::low_buffer_size);
            machine::Registers answer =
                call(0x3F00, handle_, part, direct ? target : heap::low_buffer());
            if (answer.carry()) return done > 0 ? static_cast<long>(done) : -1;
            size_t got = answer.eax & 0xFFFF;
            if (!direct) std::memcpy(target, heap::low_buffer(), got);
            done += got;
            // A short count is the end of a file, or one line from the console.
            if (got < part) break;
        }
        return static_cast<long>(done);
    }

    bool write(const uint8_t* data, size_t size) override {
        size_t done = 0;
        while (done < size) {
            size_t part = std::min(size - done, size_t{0xFE00});
            const uint8_t* source = data + done;
            bool direct = machine::reachable_by_dos(source, part);
            if (!direct) {
                part = std::min(part, machine::low_buffer_size);
                std::memcpy(heap::low_buffer(), source, part);
            }
            machine::Registers answer =
                call(0x4000, handle_, part, direct ? source : heap::low_buffer());
            // Fewer bytes than asked is a full disk.
            if (answer.carry() || (answer.eax & 0xFFFF) != part) return false;
            done += part;
        }
        return true;
    }

    bool close() override {
        if (!owned_ || closed_) return true;
        closed_ = true;
        return !call(0x3E00, handle_).carry();
    }

    // DOS cuts a file where a write of no bytes lands.
    bool truncate(uint64_t size) override {
        if (size > 0xFFFFFFFF || closed_) return false;
        auto offset = static_cast<uint32_t>(size);
        machine::Registers registers;
        registers.eax = 0x4200;
        registers.ebx = handle_;
        registers.ecx = offset >> 16;
        registers.edx = offset & 0xFFFF;
        machine::dos_call(registers);
        return !registers.carry() && !call(0x4000, handle_, 0, heap::low_buffer()).carry();
    }

private:
    uint16_t handle_;
    bool owned_;
    bool closed_ = false;
    Stream* stream_ = nullptr;
    HandleFile* next_open_ = nullptr;
};

// One byte far past any file's end, locked (DOS 5Ch) while the lock lives: the file's own
// bytes stay open to every reader and writer.
constexpr uint32_t lock_offset = 0x7FFFFFF0;
constexpr uint16_t lock_violation = 0x21;

class RegionLock final : public FileLock {
public:
    explicit RegionLock(uint16_t handle) : handle_(handle) {}
    ~RegionLock() override {
        lock_call(0x5C01);
        call(0x3E00, handle_);
    }
    machine::Registers lock_call(uint32_t function) const {
        machine::Registers registers;
        registers.eax = function;
        registers.ebx = handle_;
        registers.ecx = lock_offset >> 16;
        registers.edx = lock_offset & 0xFFFF;
        registers.esi = 0;
        registers.edi = 1;
        machine::dos_call(registers);
        return registers;
    }

private:
    uint16_t handle_;
};

// Open modes: access in the low bits, sharing "deny none", not inherited by programs run.
constexpr uint32_t share_deny_none = 0x40;
constexpr uint32_t not_inherited = 0x80;

// A handle that the command processor and SORT do not inherit: 3Ch, which creates or empties
// the file, cannot say so, so the file is opened again by 3Dh with the bit (6Ch, which can,
// needs DOS 4.0). Nothing of the run leaks to a program it starts.
machine::Registers create_not_inherited(const char* name, uint32_t open_mode) {
    machine::Registers created = call(0x3C00, 0, 0, name);
    if (created.carry()) return created;
    call(0x3E00, created.eax & 0xFFFF);
    return call(0x3D00 | not_inherited | open_mode, 0, 0, name);
}

}  // namespace

std::unique_ptr<RawFile> handle_file(uint16_t handle, bool owned) {
    return std::make_unique<HandleFile>(handle, owned);
}

const char* low_path(std::string_view path, int slot) {
    auto& room = low_paths[slot];
    if (path.size() >= room.size() || path.find('\0') != std::string_view::npos) return nullptr;
    std::transform(path.begin(), path.end(), room.begin(),
                   [](char c) { return c == '/' ? '\\' : c; });
    room[path.size()] = '\0';
    return room.data();
}

std::optional<uint16_t> device_information(uint16_t handle) {
    machine::Registers answer = call(0x4400, handle);
    if (answer.carry()) return std::nullopt;
    return static_cast<uint16_t>(answer.edx);
}

std::unique_ptr<Stream> DosServices::open(std::string_view path, std::string_view mode) {
    OpenMode parsed;
    if (!parse_open_mode(mode, parsed)) return nullptr;
    const char* name = low_path(path);
    if (name == nullptr || *name == '\0') return nullptr;
    uint32_t access = parsed.reading && parsed.writing ? 2 : parsed.writing ? 1 : 0;
    machine::Registers answer = parsed.create ? create_not_inherited(name, access)
                                              : call(0x3D00 | not_inherited | access, 0, 0, name);
    if (answer.carry()) return nullptr;
    note_if_work_file(path);
    auto handle = static_cast<uint16_t>(answer.eax);
    auto file = std::make_unique<HandleFile>(handle, true);
    // Reading takes files only: a device such as CON could wait for ever.
    std::optional<uint16_t> information = device_information(handle);
    if (!parsed.create && (!information || (*information & device_is_character) != 0)) {
        return nullptr;
    }
    HandleFile* registered = file.get();
    auto stream = std::make_unique<Stream>(std::move(file), parsed, stream_block_size);
    registered->opened_with(stream.get());
    return stream;
}

std::unique_ptr<Stream> DosServices::create_own_file(std::string_view path, std::string_view mode) {
    return open(path, mode);
}

void close_open_files() {
    while (open_files != nullptr) {
        HandleFile* file = open_files;
        open_files = file->next_open();
        file->stream()->close();
    }
}

LockAttempt DosServices::lock_file(std::string_view path) {
    const char* name = low_path(path);
    if (name == nullptr) return {};
    machine::Registers opened = call(0x3D00 | not_inherited | share_deny_none | 2, 0, 0, name);
    if (opened.carry()) opened = create_not_inherited(name, share_deny_none | 2);
    if (opened.carry()) return {};
    note_if_work_file(path);
    auto lock = std::make_unique<RegionLock>(static_cast<uint16_t>(opened.eax));
    machine::Registers locked = lock->lock_call(0x5C00);
    LockAttempt attempt;
    if (!locked.carry()) {
        attempt.lock = std::move(lock);
    } else {
        // Without SHARE DOS cannot lock at all: the run goes on without a lock.
        attempt.in_use = (locked.eax & 0xFFFF) == lock_violation;
    }
    return attempt;
}

std::optional<std::string> DosServices::host_search_pattern(std::string_view) {
    return std::nullopt;
}

std::string DosServices::host_file_path(std::string_view dos_path) {
    return std::string(dos_path);
}

bool DosServices::directory_unreadable(std::string_view) {
    return false;
}

bool DosServices::remove(std::string_view path) {
    const char* name = low_path(path);
    if (name == nullptr || call(0x4100, 0, 0, name).carry()) return false;
    forget_when_broken(path);
    return true;
}

void remove_when_broken(std::string_view path) {
    WorkFile** link = work_file_link(path);
    if (*link != nullptr || path.size() >= path_room) return;
    auto* added = new (std::nothrow) WorkFile;
    if (added == nullptr) return;
    added->next = nullptr;
    std::memcpy(added->path.data(), path.data(), path.size());
    added->path[path.size()] = '\0';
    *link = added;
}

void forget_when_broken(std::string_view path) {
    WorkFile** link = work_file_link(path);
    if (WorkFile* found = *link) {
        *link = found->next;
        delete found;
    }
}

void remove_work_files() {
    for (WorkFile* file = work_files; file != nullptr; file = file->next) {
        if (const char* name = low_path(file->path.data())) call(0x4100, 0, 0, name);
    }
}

bool DosServices::same_file(std::string_view first, std::string_view second) {
    std::array<std::string, 2> true_names;
    std::array<std::string_view, 2> paths{first, second};
    for (int which = 0; which < 2; ++which) {
        const char* name = low_path(paths[which]);
        if (name == nullptr || call(0x4300, 0, 0, name).carry()) return false;
        machine::Registers registers;
        machine::FarPointer source = machine::far_pointer(name);
        machine::FarPointer target = machine::far_pointer(heap::low_buffer());
        registers.eax = 0x6000;
        registers.ds = source.segment;
        registers.esi = source.offset;
        registers.es = target.segment;
        registers.edi = target.offset;
        machine::dos_call(registers);
        if (registers.carry()) return false;
        true_names[which] = reinterpret_cast<const char*>(heap::low_buffer());
    }
    return true_names[0] == true_names[1];
}

std::optional<std::string> DosServices::current_directory() {
    machine::Registers drive = call(0x1900);
    auto* directory = reinterpret_cast<char*>(heap::low_buffer());
    machine::Registers registers;
    machine::FarPointer target = machine::far_pointer(directory);
    registers.eax = 0x4700;
    registers.edx = 0;  // the current drive
    registers.ds = target.segment;
    registers.esi = target.offset;
    machine::dos_call(registers);
    if (registers.carry()) return std::nullopt;
    std::string path(1, static_cast<char>('A' + (drive.eax & 0xFF)));
    path += ":\\";
    path += directory;
    return path;
}

std::vector<FoundFile> DosServices::find_files(std::string_view specification) {
    std::vector<FoundFile> found;
    const char* pattern = low_path(specification);
    if (pattern == nullptr) return found;
    call(0x1A00, 0, 0, &search_area);
    std::string directory(directory_part(specification));
    for (machine::Registers answer = call(0x4E00, 0, search_attributes, pattern); !answer.carry();
         answer = call(0x4F00)) {
        FoundFile entry;
        entry.name = search_area.name;
        entry.attribute = search_area.attribute;
        entry.size = search_area.size;
        entry.open_path = directory + entry.name;
        found.push_back(std::move(entry));
    }
    // The byte order of the names, as on every host: a directory's own order differs between
    // a floppy, a network drive and an emulator's mounted folder.
    // A shell sort: its code is a tenth of std::sort's, which KORVEL's segment has no room for,
    // and a DOS directory holds a few hundred names at most.
    for (size_t gap = found.size() / 2; gap > 0; gap /= 2) {
        for (size_t i = gap; i < found.size(); ++i) {
            for (size_t j = i; j >= gap && found[j].name < found[j - gap].name; j -= gap) {
                std::swap(found[j], found[j - gap]);
            }
        }
    }
    return found;
}

}  // namespace dos
