// SPDX-License-Identifier: BSD-2-Clause
// What KORVEL tells the DOS runtime: its memory message, shown where its main's handler would
// show it (nothing is thrown on DOS, so the runtime ends the program itself); its work files,
// which Ctrl-C leaves no trace of; and DOS 4.0, for the pager's display-mode query.
#include "runtime.h"

extern const char program_memory_message[] = "\n*** Insufficient memory ***";
extern const char program_work_files[] = "KORVEL.WK1\0KORVEL.WK2\0KORVEL.WK3\0KORVEL.WK4\0";
extern const uint16_t program_dos_version = 0x0400;
