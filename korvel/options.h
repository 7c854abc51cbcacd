// SPDX-License-Identifier: BSD-2-Clause
// KORVEL's option pass: the run settings it fills and the listing of the normally excluded
// extensions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "stream.h"

namespace korvel {

// The 18 extensions of three letters that are skipped unless /A is given, back to back.
inline constexpr std::string_view standard_exclusions =
    "EXECOMOBJMIXLIBZIPARCBATOVLDLLDOCDOTWRIBMPGIFJPGPPTXLS";
inline constexpr size_t extension_slot = 3;

// Filled once by the option pass, read only afterwards.
struct RunSettings {
    int16_t minimum_name_length = 2;
    bool allow_all = false;       // /A: the standard exclusions are not applied
    bool comments = false;        // /C: comment delimiters are not recognised
    bool quotes = false;          // /Q: quote delimiters are not recognised
    bool console_listing = true;  // /N clears it
    bool per_file_count = false;  // /F
    bool help = false;            // /?
    bool subdirectories = false;  // /S: each specification also searches every directory below
    bool unlimited = false;       // /U: no upper limit on the places of one name
    bool two_pass = false;        // /P: the check in two passes, without work files
    bool current_lexer = false;   // /L: today's C and C++ lexical rules
    bool editor_lines = false;    // /E: the less frequent spellings' places as editor lines
    std::string sarif_path;       // /J: a SARIF log of the same places
    bool test_status = false;     // /T: status 2 when discrepancies were found
    bool conventions = false;     // /K: an all-upper-case or first-letter difference is kept
    std::string ignore_path;      // /I: a file of names to pass over
    std::string baseline_path;    // /B: this run's discrepant names are written there
    // /D: with /S, the names of directories never entered, upper-cased (a to z), separated by
    // commas as given.
    std::string left_out_directories;
    // The letter of a /B, /D, /I or /J given without its value, or of an option the build
    // leaves out: the run refuses to start.
    char missing_value = '\0';
    char unbuilt_option = '\0';
    std::string work_directory;  // /W, as given ("D" already turned into "D:")
    // /X: 3-character slots back to back; the list ends at the first NUL, which stands either at
    // the start of a slot or directly after the letters of the last one.
    std::string extra_exclusions = std::string("\0  ", 3);
};

enum class OptionOutcome { carry_on, show_help, list_exclusions };

// The options for editors and CI: /B, /D, /E, /I, /J and /K (options_ci.cpp). A build without
// them (KORVEL_CI_OPTIONS OFF, as the DOS build, whose segment has no room for them) notes the
// letter in unbuilt_option instead (options_ci_none.cpp).
void read_editor_and_ci_option(char letter, std::string_view value, RunSettings& settings);

// Whether /D leaves out the directory of this name (upper-cased).
bool left_out_directory(const RunSettings& settings, std::string_view name);

// Reads every option argument in order. Stops at /A!, which asks for the listing.
OptionOutcome read_options(std::span<const std::string> arguments, RunSettings& settings);

// "\n-- Extensions normally excluded:\n" and the standard exclusions in rows of 16.
void print_excluded_extensions(dos::Stream& out);

}  // namespace korvel
