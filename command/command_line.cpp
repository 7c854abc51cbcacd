// SPDX-License-Identifier: BSD-2-Clause
// Splitting a command into words and redirections.
#include "command_line.h"

#include <optional>

#include "dos.h"

namespace command_processor {

// Walks the arguments once, cutting unquoted ones at each operator, and hands each piece of text
// to take, which stores it as a path if an operator is waiting and as a word otherwise. The
// waiting operator outlives its argument, so the name may come in the next one. Results are
// appended to parsed, which on failure keeps what came before the error.
bool parse_command(std::string_view command, ParsedCommand& parsed, std::string& message) {
    std::optional<RedirectionKind> waiting;  // an operator still without its file name
    auto take = [&](std::string text) {
        if (waiting) {
            parsed.redirections.push_back({*waiting, std::move(text)});
            waiting.reset();
        } else {
            parsed.words.push_back(std::move(text));
        }
    };
    auto missing_name = [&] {
        const char* shown = *waiting == RedirectionKind::input    ? "<"
                            : *waiting == RedirectionKind::output ? ">"
                                                                  : ">>";
        message = std::string("COMMAND: no file name after ") + shown + "\n";
        return false;
    };
    for (dos::TailArgument& argument : dos::split_command_line(command)) {
        if (argument.quoted) {
            take(std::move(argument.text));
            continue;
        }
        std::string_view text = argument.text;
        while (!text.empty()) {
            size_t operator_at = text.find_first_of("<>");
            if (operator_at != 0) {
                take(std::string(text.substr(0, operator_at)));
                // Nothing is left to cut, and npos must not reach remove_prefix.
                if (operator_at == std::string_view::npos) break;
                text.remove_prefix(operator_at);
            }
            // Two operators in a row fail: "<>" reports no file name after "<".
            if (waiting) return missing_name();
            if (text[0] == '<') {
                waiting = RedirectionKind::input;
                text.remove_prefix(1);
            } else if (text.size() > 1 && text[1] == '>') {
                waiting = RedirectionKind::append;
                text.remove_prefix(2);
            } else {
                waiting = RedirectionKind::output;
                text.remove_prefix(1);
            }
        }
    }
    // An operator that ends the command, as in "SORT <", is noticed only here.
    if (waiting) return missing_name();
    return true;
}

}  // namespace command_processor
