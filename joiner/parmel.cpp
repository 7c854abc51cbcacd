// PARMEL's main routine. Nothing is opened for writing until the input has opened and is known
// to be another file than the output, so a mistyped command line never empties a file.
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
    dos::Stream& console = services.standard_output();
    JoinSettings settings;
    if (read_options(arguments, settings) == OptionsResult::ColumnLimit) {
        console.write("\n** At most 10 column values, all /J or all /X **");
        return status_failed;
    }
    if (settings.help_requested || arguments.empty()) return help_screen(console, status_done);

    const char* input_name = settings.input_name.c_str();
    const char* output_name = settings.output_name.c_str();
    std::unique_ptr<dos::Stream> input = services.open(settings.input_name, "rb");
    if (!input) {
        console.print("\n** Could not open input file %s **\n", input_name);
        services.explain_failure();
        return help_screen(console, status_failed);
    }
    if (name_is_empty(settings.output_name)) {
        console.print("\n** Could not open output file %s **\n", output_name);
        return help_screen(console, status_failed);
    }
    if (services.same_file(settings.input_name, settings.output_name)) {
        console.print("\n** Input and output are the same file %s **\n", output_name);
        return status_failed;
    }
    std::unique_ptr<dos::Stream> output = services.open(settings.output_name, "wb");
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
