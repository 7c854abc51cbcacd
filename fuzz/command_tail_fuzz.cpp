// SPDX-License-Identifier: BSD-2-Clause
// The command-tail splitter and the sort command's quoting as one rule: every pair of paths
// that KORVEL quotes into its sort command comes back from the command processor's reading as
// it went in, and the splitter keeps its own promises on any tail.
#include <string>

#include "command_line.h"
#include "dos.h"
#include "fuzz_support.h"
#include "sort_step.h"

namespace {

void check_split(const std::string& tail, size_t most_entries) {
    std::vector<dos::TailArgument> arguments = dos::split_command_tail(tail, most_entries);
    if (arguments.size() > most_entries) fuzzing::finding("more arguments than allowed");
    for (const dos::TailArgument& argument : arguments) {
        if (argument.quoted) continue;
        if (argument.text.empty()) fuzzing::finding("an empty unquoted argument");
        if (argument.text.find(' ') != std::string::npos) {
            fuzzing::finding("a blank inside an unquoted argument: " +
                             fuzzing::visible(argument.text));
        }
    }
}

void check_round_trip(const std::string& work_path, const std::string& sorted_path) {
    std::string command = korvel::sort_command(work_path, sorted_path);
    command_processor::ParsedCommand parsed;
    std::string message;
    std::string shown = "command " + fuzzing::visible(command) + " from " +
                        fuzzing::visible(work_path) + " and " + fuzzing::visible(sorted_path);
    if (!command_processor::parse_command(command, parsed, message)) {
        fuzzing::finding("refused: " + message + shown);
    }
    bool as_written = parsed.words.size() == 1 && parsed.words[0] == "SORT" &&
                      parsed.redirections.size() == 2 &&
                      parsed.redirections[0].kind == command_processor::RedirectionKind::input &&
                      parsed.redirections[0].path == work_path &&
                      parsed.redirections[1].kind == command_processor::RedirectionKind::output &&
                      parsed.redirections[1].path == sorted_path;
    if (!as_written) {
        std::string read_back;
        for (const std::string& word : parsed.words) read_back += " word " + fuzzing::visible(word);
        for (const auto& redirection : parsed.redirections) {
            read_back += " file " + fuzzing::visible(redirection.path);
        }
        fuzzing::finding("not read back as written: " + shown + "; read as" + read_back);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    size_t most_entries = input.ConsumeIntegralInRange<size_t>(0, 24);
    std::string rest = input.ConsumeRemainingBytesAsString();
    check_split(rest, most_entries);

    // Two paths, as a host argument can hold them: no NUL, and not empty.
    size_t cut = rest.find('\0');
    if (cut == std::string::npos) return 0;
    std::string work_path = rest.substr(0, cut);
    std::string sorted_path = rest.substr(cut + 1);
    if (work_path.empty() || sorted_path.empty() || sorted_path.find('\0') != std::string::npos) {
        return 0;
    }
    check_round_trip(work_path, sorted_path);
    return 0;
}
