// SPDX-License-Identifier: BSD-2-Clause
// The DOS command-tail splitter, and the command processor's reading of a command with the
// quoting that it reads back unchanged.
#include "dos.h"

namespace dos {

namespace {

enum class BackslashRule { before_quote_only, runs_halved };

// The next quoted argument's text from just after its opening quote; position ends after its
// closing quote or at the end of the tail.
std::string quoted_text(std::string_view tail, size_t& position, BackslashRule rule) {
    std::string text;
    while (position < tail.size() && tail[position] != '"') {
        if (tail[position] != '\\') {
            text += tail[position++];
            continue;
        }
        if (rule == BackslashRule::before_quote_only) {
            if (position + 1 < tail.size() && tail[position + 1] == '"') ++position;
            text += tail[position++];
            continue;
        }
        size_t run = tail.find_first_not_of('\\', position);
        if (run == std::string_view::npos) run = tail.size();
        size_t count = run - position;
        position = run;
        if (position < tail.size() && tail[position] == '"') {
            text.append(count / 2, '\\');
            if (count % 2 == 1) text += tail[position++];  // the quote as a character
        } else {
            text.append(count, '\\');
        }
    }
    if (position < tail.size()) ++position;  // the closing quote
    return text;
}

std::vector<TailArgument> split(std::string_view tail, size_t most_entries, BackslashRule rule) {
    std::vector<TailArgument> arguments;
    size_t position = 0;
    while (arguments.size() < most_entries) {
        while (position < tail.size() && tail[position] == ' ') ++position;
        if (position == tail.size()) break;
        TailArgument argument;
        if (tail[position] == '"') {
            argument.quoted = true;
            ++position;
            argument.text = quoted_text(tail, position, rule);
        } else {
            while (position < tail.size() && tail[position] != ' ')
                argument.text += tail[position++];
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace

std::vector<TailArgument> split_command_tail(std::string_view tail, size_t most_entries) {
    return split(tail, most_entries, BackslashRule::before_quote_only);
}

std::vector<TailArgument> split_command_line(std::string_view command) {
    return split(command, SIZE_MAX, BackslashRule::runs_halved);
}

std::string quote_command_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \"<>|") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            if (c == '"') quoted.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        quoted += c;
    }
    quoted.append(backslashes, '\\');
    quoted += '"';
    return quoted;
}

}  // namespace dos
