// SPDX-License-Identifier: BSD-2-Clause
// What this build of KORVEL has, where its code must be left out of the program and not only
// never run: the DOS build's segment has no room for the options for editors and CI (/B, /D,
// /E, /I, /J, /K) and the check in two passes (/P), whose code there is dropped at compile time
// behind ci_options_built and two_pass_built.
#pragma once

namespace korvel {

#ifndef KORVEL_CI_OPTIONS_BUILT
#define KORVEL_CI_OPTIONS_BUILT 1
#endif
inline constexpr bool ci_options_built = KORVEL_CI_OPTIONS_BUILT != 0;

// The check in two passes (/P), which the DOS build's segment has no room for either.
#ifndef KORVEL_TWO_PASS_BUILT
#define KORVEL_TWO_PASS_BUILT 1
#endif
inline constexpr bool two_pass_built = KORVEL_TWO_PASS_BUILT != 0;

}  // namespace korvel
