// SPDX-License-Identifier: BSD-2-Clause
// What TOLVERIN tells the DOS runtime: DOS 4.0, for the console driver's display-mode query,
// without which every start would end in "ANSI.SYS required!".
#include "runtime.h"

extern const uint16_t program_dos_version = 0x0400;
