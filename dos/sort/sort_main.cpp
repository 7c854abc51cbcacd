// SPDX-License-Identifier: BSD-2-Clause
// SORT for DOS: standard input to standard output in the order of the host's SORT (a to z
// folded, ties by raw bytes); input beyond one run's memory is sorted in runs spilled to
// temporary files in TEMP, TMP or the current directory, merged and removed.
#include <string>
#include <vector>

#include "dos_services.h"
#include "host_services.h"
#include "line_order.h"
#include "runtime.h"
#include "simple_sort.h"

const char program_memory_message[] = "\r\nSORT: not enough memory\r\n";

namespace {

constexpr uint16_t standard_input_handle = 0;
constexpr uint16_t standard_output_handle = 1;
constexpr uint16_t standard_error_handle = 2;
constexpr size_t error_block_size = 512;

void report(std::string_view message) {
    auto error = dos::handle_file(standard_error_handle, false);
    error->write(reinterpret_cast<const uint8_t*>(message.data()), message.size());
}

bool parse_options(std::span<const std::string> arguments, sort_filter::LineOrder& order) {
    for (const std::string& argument : arguments) {
        if (argument.size() == 2 && argument[0] == '/' && dos::fold(argument[1]) == 'R') {
            order.descending = true;
            continue;
        }
        if (argument.size() > 2 && argument[0] == '/' && argument[1] == '+') {
            size_t column = 0;
            bool digits = true;
            for (char c : std::string_view(argument).substr(2)) {
                digits = digits && c >= '0' && c <= '9' && column < 0x10000;
                column = column * 10 + static_cast<size_t>(c - '0');
            }
            if (digits && column >= 1) {
                order.key_column = column - 1;
                continue;
            }
        }
        report("SORT: unknown option " + argument + "\r\n");
        return false;
    }
    return true;
}

// Where the runs go: TEMP, then TMP, else the current directory; with its "\" at the end.
std::string temporary_directory() {
    for (const char* name : {"TEMP", "TMP"}) {
        std::optional<std::string> value = dos::environment_value(name);
        if (value && !value->empty()) {
            if (value->back() != '\\' && value->back() != '/' && value->back() != ':') {
                *value += '\\';
            }
            return *value;
        }
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    dos::OpenMode error_write;
    error_write.writing = true;
    dos::Stream errors(dos::handle_file(standard_error_handle, false), error_write,
                       error_block_size);
    errors.set_autoflush(true);
    std::unique_ptr<dos::Services> services = dos::host_services("SORT");
    // Standard output holds the sorted lines: the memory message goes to standard error.
    runtime::set_standard_output(&errors);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    sort_filter::LineOrder order;
    if (!parse_options(arguments, order)) return 1;
    dos::OpenMode binary_read;
    binary_read.reading = true;
    binary_read.text = false;
    dos::OpenMode binary_write;
    binary_write.writing = true;
    binary_write.text = false;
    dos::Stream input(dos::handle_file(standard_input_handle, false), binary_read,
                      dos::stream_block_size);
    dos::Stream output(dos::handle_file(standard_output_handle, false), binary_write,
                       dos::stream_block_size);
    simple_sort::RunFiles runs(*services, temporary_directory(), dos::remove_when_broken);
    simple_sort::Budget budget;
    budget.stream_block = dos::stream_block_size;
    std::string error;
    if (!simple_sort::sort_input(input, output, order, runs, budget, error)) {
        report("SORT: " + error + "\r\n");
        return 1;
    }
    if (!output.close()) {
        report("SORT: cannot write the output\r\n");
        return 1;
    }
    return dos::finish(*services, 0);
}
