// SPDX-License-Identifier: BSD-2-Clause
// The command processor's reading of one command: the program's words and the redirections,
// taken from the command as dos::split_command_line() reads it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace command_processor {

enum class RedirectionKind { input, output, append };

struct Redirection {
    RedirectionKind kind;
    std::string path;  // a DOS path
};

struct ParsedCommand {
    std::vector<std::string> words;         // the program, then its arguments
    std::vector<Redirection> redirections;  // in the order written
};

// "<", ">" and ">>" are taken in unquoted arguments only, with the file name attached or in
// the next argument ("SORT<A>B" is "SORT < A > B"); a quoted argument is always a word or a
// file name. False with a one-line message when a redirection has no file name.
bool parse_command(std::string_view command, ParsedCommand& parsed, std::string& message);

}  // namespace command_processor
