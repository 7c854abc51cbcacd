// SPDX-License-Identifier: BSD-2-Clause
// The C++ language support the programs need: operator new and delete over the heap, the
// standard library's error hooks, static construction, and the way out of the program.
#include <cstddef>
#include <cstdint>
#include <new>

#include "dos_services.h"
#include "heap.h"
#include "machine.h"
#include "runtime.h"

namespace runtime {

namespace {
dos::Stream* standard_output = nullptr;
bool leaving = false;
}  // namespace

void set_standard_output(dos::Stream* stream) {
    standard_output = stream;
}

void exit_program(int status) {
    // A write failing on the way out must not come back here.
    if (!leaving && standard_output != nullptr) {
        leaving = true;
        standard_output->flush();
    }
    heap::stop();
    machine::Registers registers;
    registers.eax = 0x4C00 | (dos::exit_status(status) & 0xFF);
    machine::dos_call(registers);
    for (;;) {
    }
}

void leave_broken() {
    if (!leaving) {
        leaving = true;
        dos::close_open_files();
        if (standard_output != nullptr) standard_output->flush();
        dos::remove_work_files();
    }
    heap::stop();
}

// As the programs end when they catch a failed allocation: the message, every file flushed
// and closed, status 1.
void out_of_memory() {
    if (!leaving && standard_output != nullptr) {
        leaving = true;
        // A program without a memory message of its own says nothing more than the status.
        const char* message = program_memory_message;
        if (message != nullptr) standard_output->write(message);
        dos::close_open_files();
        standard_output->flush();
    } else if (standard_output == nullptr) {
        // Too little memory even for standard output: the start's refusal.
        refuse_start(start_refused_text);
    }
    exit_program(1);
}

}  // namespace runtime

// Ctrl-C or Ctrl-Break (the start code's handler, before DOS ends the program): the run ends as
// a failure ends it, every file flushed and closed, and leaves no work file behind.
extern "C" void run_broken() {
    runtime::leave_broken();
}

void* operator new(size_t size) {
    void* block = heap::allocate(size);
    if (block == nullptr) runtime::out_of_memory();
    return block;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return heap::allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return heap::allocate(size);
}
void operator delete(void* block) noexcept {
    heap::release(block);
}
void operator delete[](void* block) noexcept {
    heap::release(block);
}
void operator delete(void* block, size_t) noexcept {
    heap::release(block);
}
void operator delete[](void* block, size_t) noexcept {
    heap::release(block);
}

const std::nothrow_t std::nothrow{};

// The standard library calls these where a hosted one would throw: with no exceptions here,
// every one of them is a request the heap could not meet or a size beyond any memory.
namespace std {
void __throw_bad_alloc() {
    runtime::out_of_memory();
}
void __throw_bad_array_new_length() {
    runtime::out_of_memory();
}
void __throw_length_error(const char*) {
    runtime::out_of_memory();
}
void __throw_logic_error(const char*) {
    runtime::out_of_memory();
}
void __throw_out_of_range(const char*) {
    runtime::out_of_memory();
}
void __throw_out_of_range_fmt(const char*, ...) {
    runtime::out_of_memory();
}
void __throw_bad_function_call() {
    runtime::out_of_memory();
}
}  // namespace std

extern "C" {

void* __dso_handle = nullptr;

// Static objects are never destroyed: DOS closes the files and takes the memory back, and
// standard output is flushed by exit_program.
int __cxa_atexit(void (*)(void*), void*, void*) {
    return 0;
}

void __cxa_pure_virtual() {
    runtime::out_of_memory();
}

void abort() {
    runtime::exit_program(255);
}

// A source compiled with exception handling links these, but nothing here throws: the hooks
// above end the program instead.
void* __cxa_begin_catch(void*) noexcept {
    abort();
}
void __cxa_end_catch() {}
void __cxa_rethrow() {
    abort();
}
void _Unwind_Resume() {
    abort();
}
void __gxx_personality_v0() {
    abort();
}

// The type information of a catch clause points at these; no exception ever compares it.
const void* catch_type_table[1] asm("_ZTVN10__cxxabiv117__class_type_infoE") = {nullptr};
const void* derived_catch_type_table[1] asm("_ZTVN10__cxxabiv120__si_class_type_infoE") = {nullptr};

}  // extern "C"
