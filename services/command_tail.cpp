// The DOS command-tail splitter.
#include "dos.h"

namespace dos {

std::vector<TailArgument> split_command_tail(std::string_view tail, size_t most_entries) {
    std::vector<TailArgument> arguments;
    size_t position = 0;
    while (arguments.size() < most_entries) {
        while (position < tail.size() && tail[position] == ' ') ++position;
        if (position == tail.size()) break;
        TailArgument argument;
        if (tail[position] == '"') {
            argument.quoted = true;
            ++position;
            while (position < tail.size() && tail[position] != '"') {
                if (tail[position] == '\\' && position + 1 < tail.size() &&
                    tail[position + 1] == '"') {
                    ++position;
                }
                argument.text += tail[position++];
            }
            if (position < tail.size()) ++position;  // the closing quote
        } else {
            while (position < tail.size() && tail[position] != ' ')
                argument.text += tail[position++];
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace dos
