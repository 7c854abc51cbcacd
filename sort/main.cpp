// SORT: the host's sort filter. Standard input to standard output, lines ordered with a to z
// folded to A to Z and ties broken by raw bytes; /R reverses, /+n compares from column n.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "block_io.h"
#include "external_sort.h"
#include "sort_settings.h"

namespace {

void report(const std::string& message) {
    sort_filter::write_all(STDERR_FILENO, reinterpret_cast<const uint8_t*>(message.data()),
                           message.size());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    sort_filter::SortSettings settings;
    std::string message;
    if (!sort_filter::parse_options(arguments, settings, message) ||
        !sort_filter::read_environment(settings, message)) {
        report(message);
        return 1;
    }
    std::string error;
    if (!sort_filter::sort_lines(STDIN_FILENO, STDOUT_FILENO, settings, error)) {
        report("SORT: " + error + "\n");
        return 1;
    }
    // A write-behind failure (a full disk on a network file system) shows only here.
    if (close(STDOUT_FILENO) != 0) {
        report(sort_filter::failure_text("SORT: cannot write the output", errno) + "\n");
        return 1;
    }
    return 0;
}
