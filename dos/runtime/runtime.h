// SPDX-License-Identifier: BSD-2-Clause
// The DOS build's runtime: the way out of the program, the message when memory runs out, and
// what the C++ side of the program provides to the start code.
#pragma once

#include <cstdint>

#include "dos.h"

namespace runtime {

// Flushes the stream registered below, gives back extended memory and ends with the status.
[[noreturn]] void exit_program(int status);
// The program's memory message on standard output, then exit_program(1).
[[noreturn]] void out_of_memory();
// The standard output every way out flushes first.
void set_standard_output(dos::Stream* stream);
// Ctrl-C or Ctrl-Break: every file flushed and closed, the work files removed, the extended
// memory given back; DOS then ends the program.
void leave_broken();
// Shows a "$"-ended message through DOS and ends with status 1, before anything is set up.
[[noreturn]] void refuse_start(const char* message);

}  // namespace runtime

extern "C" {
// "Not enough memory to start.", which the start code shows too.
extern const char start_refused_text[];
}

namespace runtime {}  // namespace runtime

// The message out_of_memory() shows, where a program has one: what its main gives the host's
// run_program(), which on DOS is never thrown to (dos/programs/).
// A weak reference: a program without one leaves it null.
extern const char program_memory_message[] __attribute__((weak));
// The names of the program's work files, each ended by a NUL and the list by another: what
// Ctrl-C or Ctrl-Break removes wherever they lie (dos_services.h). Null: none.
extern const char program_work_files[] __attribute__((weak));
// The DOS version the program needs, major in the high byte: the console calls of the pager
// and of the screen save (the display-mode query) came with 4.0. Absent: 3.10, for the true
// name of a file (60h), region locks and the critical error's "fail".
extern const uint16_t program_dos_version __attribute__((weak));
