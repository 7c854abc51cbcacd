// SPDX-License-Identifier: BSD-2-Clause
// PARMEL's main routine. Nothing is opened for writing until the input has opened and is known
// to be another file than the output, so a mistyped command line never empties a file. Where
// the host lets "-" name standard input and output, PARMEL sits in a pipe.
#include "parmel.h"

#include "options.h"
#include "packed_help.h"
#include "program_copy.h"

namespace parmel {

extern const dos::PackedHelp packed_help;

namespace {

int help_screen(dos::Stream& console, int status) {
    dos::print_packed_help(packed_help, console);
    return status;
}

}  // namespace

int run_parmel(dos::Services& services, std::span<const std::string> arguments) {
    JoinSettings settings;
    OptionsResult options = read_options(arguments, settings, [&](std::string_view argument) {
        return services.names_host_file(argument);
    });
    // Where the copy goes to standard output, the messages and the help after them must not
    // land in the copy.
    bool input_is_stream = services.names_standard_stream(settings.input_name);
    bool output_is_stream = services.names_standard_stream(settings.output_name);
    dos::Stream& console =
        output_is_stream ? services.standard_error() : services.standard_output();
    if (options == OptionsResult::ColumnLimit) {
        console.write("\n** At most 10 column values, all /J or all /X **");
        return status_failed;
    }
    if (settings.help_requested || arguments.empty()) {
        return help_screen(services.standard_output(), status_done);
    }

    const char* input_name = settings.input_name.c_str();
    const char* output_name = settings.output_name.c_str();
    std::unique_ptr<dos::Stream> input = input_is_stream ? services.open_standard_stream("rb")
                                                         : services.open(settings.input_name, "rb");
    if (!input) {
        console.print("\n** Could not open input file %s **\n", input_name);
        services.explain_failure();
        return help_screen(console, status_failed);
    }
    if (name_is_empty(settings.output_name)) {
        console.print("\n** Could not open output file %s **\n", output_name);
        return help_screen(console, status_failed);
    }
    if (!input_is_stream && !output_is_stream &&
        services.same_file(settings.input_name, settings.output_name)) {
        console.print("\n** Input and output are the same file %s **\n", output_name);
        return status_failed;
    }
    std::unique_ptr<dos::Stream> output = output_is_stream
                                              ? services.open_standard_stream("wb")
                                              : services.open(settings.output_name, "wb");
    if (!output) {
        console.print("\n** Could not open output file %s **\n", output_name);
        services.explain_failure();
        return help_screen(console, status_failed);
    }

    CopyResult result = program_copy(*input, *output, settings);
    // Closing flushes the last block, so a full disk may show only here.
    bool closed = output->close();
    if (result == CopyResult::WriteFailed || !closed) {
        console.print("\n** Could not write output file %s **\n", output_name);
        services.explain_failure();
        return status_failed;
    }
    if (result == CopyResult::ReadFailed) {
        console.print("\n** Could not read input file %s **\n", input_name);
        services.explain_failure();
        return status_failed;
    }
    return status_done;
}

}  // namespace parmel
