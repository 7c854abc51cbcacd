// SPDX-License-Identifier: BSD-2-Clause
// Compiled at configure time with -m16: the standard headers the programs use must be there
// for 32-bit code.
#include <string>
#include <vector>
