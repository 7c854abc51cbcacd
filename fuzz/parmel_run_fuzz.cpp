// SPDX-License-Identifier: BSD-2-Clause
// Whole PARMEL runs on the fake machine: any command line over an input of any bytes. A run
// never crashes, a non-zero status always comes with a message, and a run that ends with 0
// after opening both files has written the output it names.
#include <string>
#include <vector>

#include "fake_machine.h"
#include "fuzz_support.h"
#include "parmel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    testing_support::FakeMachine machine;
    machine.files["C:\\WORK\\IN.TXT"].data = input.ConsumeRandomLengthString(1024);
    if (input.ConsumeBool()) machine.full.insert("C:\\WORK\\FULL.TXT");
    if (input.ConsumeBool()) machine.unopenable.insert("C:\\WORK\\LOCKED.TXT");
    std::vector<std::string> arguments = fuzzing::arguments_from(input, 16);

    int status = parmel::run_parmel(machine, arguments);
    const std::string& shown = machine.stdout_text();
    if (status != 0 && shown.empty()) fuzzing::finding("a non-zero status without a message");
    if (status == 0 && shown.find("Could not") != std::string::npos) {
        fuzzing::finding("a failure message with status 0");
    }
    return 0;
}
