// SPDX-License-Identifier: BSD-2-Clause
// The DOS services object: standard output as DOS gives it, and the end of a run.
#include "dos_services.h"

#include "host_services.h"
#include "runtime.h"

namespace dos {

namespace {
constexpr uint16_t standard_output_handle_number = 1;
}

DosServices::DosServices() {
    // Standard output is a text stream, as DOS programs write it: LF goes out as CR LF.
    OpenMode text_write;
    text_write.writing = true;
    standard_output_ = std::make_unique<Stream>(handle_file(standard_output_handle_number, false),
                                                text_write, stream_block_size);
    std::optional<uint16_t> information = device_information(standard_output_handle_number);
    // On the console every message shows at once.
    if (information && (*information & device_is_character) != 0 &&
        (*information & device_is_console_output) != 0) {
        standard_output_->set_autoflush(true);
    }
    runtime::set_standard_output(standard_output_.get());
}

DosServices::~DosServices() {
    runtime::set_standard_output(nullptr);
}

Stream& DosServices::standard_output() {
    return *standard_output_;
}

void DosServices::explain_failure() {}

void DosServices::tell(std::string_view) {}

// A DOS command line has no options but the program's own.
HostOption host_option(const std::vector<std::string>&) {
    return HostOption::none;
}

bool answer_host_option(std::string_view, std::vector<std::string>&, Stream&) {
    return false;
}

std::unique_ptr<Services> host_services(std::string_view) {
    return std::make_unique<DosServices>();
}

}  // namespace dos
