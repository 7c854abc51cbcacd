// SPDX-License-Identifier: BSD-2-Clause
// The DOS build's runtime: the way out of the program, the message when memory runs out, and
// what the C++ side of the program provides to the start code.
#pragma once

#include "dos.h"

namespace runtime {

// Flushes the stream registered below, gives back extended memory and ends with the status.
[[noreturn]] void exit_program(int status);
// The program's memory message on standard output, then exit_program(1).
[[noreturn]] void out_of_memory();
// The standard output every way out flushes first.
void set_standard_output(dos::Stream* stream);

}  // namespace runtime

// The message out_of_memory() shows, where a program has one: what its main gives the host's
// run_program(), which on DOS is never thrown to (dos/programs/).
// A weak reference: a program without one leaves it null.
extern const char program_memory_message[] __attribute__((weak));
