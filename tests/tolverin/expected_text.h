// SPDX-License-Identifier: BSD-2-Clause
// TOLVERIN's help screen and messages as the user sees them, shared by the unit and the
// end-to-end tests.
#pragma once

#include <string>

#include "fake_machine.h"

namespace tolverin_test {

inline const std::string help_text =
    "TOLVERIN - Simple Screen Saver/Restorer\n"
    "\n"
    "  Call: TOLVERIN [S|R]          [Requires ANSI.SYS and standard video mode 3]\n"
    "\n"
    "  If parameter begins with S(s), will save screen to file C:\\TOLVERIN.TMP\n"
    "  If parameter begins with R(r), will restore screen from file & delete it.\n"
    "\n"
    "  Could be used before and after a program that does not save the screen:\n"
    "\n"
    "       TOLVERIN S             \\\n"
    "       PLORBINE.EXE %1 %2 %3   > would go in a .BAT file\n"
    "       TOLVERIN R             /\n";

inline const std::string video_mode_message = "\n*** Incompatible video mode; must be 3. ***";
inline const std::string driver_message = "*** ANSI.SYS required! ***";

// Cell bytes of a screen: characters and attributes vary with seed, and the attributes run
// through all 256 values, blinking (bit 7) included.
inline std::string screen_pattern(int rows, int seed) {
    std::string cells;
    for (int cell = 0; cell < rows * 80; ++cell) {
        cells += static_cast<char>(cell * 5 + seed);
        cells += static_cast<char>(cell + seed * 3);
    }
    return cells;
}

}  // namespace tolverin_test
