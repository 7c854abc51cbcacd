// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's memory message, shown by the DOS runtime where its main's handler would show it:
// nothing is thrown on DOS, so the runtime ends the program itself.
#include "runtime.h"

extern const char program_memory_message[] = "\n*** Insufficient memory ***";
