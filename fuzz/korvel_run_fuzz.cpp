// SPDX-License-Identifier: BSD-2-Clause
// Whole KORVEL runs on the fake machine: any command line over a few source files of any bytes,
// a sort that succeeds, fails or leaves nothing, and any keys at the pager's prompts. A run
// never crashes, a non-zero status always comes with a message, and a run that sorted and
// ended with 0 leaves no work file behind.
#include <string>
#include <vector>

#include "command_line.h"
#include "fake_machine.h"
#include "fuzz_support.h"
#include "korvel.h"
#include "sort_reference.h"

namespace {

enum class SortOutcome { sorted, failed, nothing_written };

// The sort command carried out as SORT would: the first work file's lines in SORT's order.
int fake_sort(testing_support::FakeMachine& machine, std::string_view command, SortOutcome outcome,
              int failure) {
    if (outcome == SortOutcome::failed) return failure;
    command_processor::ParsedCommand parsed;
    std::string message;
    if (!command_processor::parse_command(command, parsed, message) ||
        parsed.redirections.size() != 2) {
        return 1;
    }
    if (outcome == SortOutcome::nothing_written) return 0;
    auto found = machine.files.find(machine.key(parsed.redirections[0].path));
    if (found == machine.files.end()) return 1;
    std::string sorted = sort_reference::sorted(found->second.data);
    machine.files[machine.key(parsed.redirections[1].path)].data = sorted;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    testing_support::FakeMachine machine;
    static const char* const names[] = {"C:\\WORK\\A.C", "C:\\WORK\\B.CPP",
                                        "C:\\WORK\\LONGERNAME.CXX", "C:\\WORK\\D.H",
                                        "C:\\WORK\\SUB\\E.C"};
    for (const char* name : names) {
        if (input.ConsumeBool()) machine.files[name].data = input.ConsumeRandomLengthString(512);
    }
    auto outcome = static_cast<SortOutcome>(input.ConsumeIntegralInRange<int>(0, 2));
    int failure = input.ConsumeIntegralInRange<int>(-1, 300);
    machine.command_processor = [outcome, failure](testing_support::FakeMachine& m,
                                                   std::string_view command) {
        return fake_sort(m, command, outcome, failure);
    };
    if (input.ConsumeBool()) machine.set_display(input.ConsumeIntegralInRange<int>(1, 60), 80);
    machine.keys = input.ConsumeRandomLengthString(8);
    std::vector<std::string> arguments = fuzzing::arguments_from(input, 12);

    int status = korvel::run_korvel(machine, arguments);
    const std::string& shown = machine.stdout_text();
    if (status != 0 && shown.empty()) fuzzing::finding("a non-zero status without a message");
    if (status == 0 && outcome == SortOutcome::sorted) {
        for (const auto& [path, file] : machine.files) {
            bool work_file =
                path.size() >= 10 && (path.ends_with("KORVEL.WK1") || path.ends_with("KORVEL.WK2"));
            if (work_file && shown.find("Could not") == std::string::npos) {
                fuzzing::finding("a work file left after a clean run: " + fuzzing::visible(path));
            }
        }
    }
    return 0;
}
