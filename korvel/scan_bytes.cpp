// SPDX-License-Identifier: BSD-2-Clause
// The scan of a build without the block scan (KORVEL_BLOCK_SCAN OFF, as the DOS build has it):
// a byte at a time.
#include "scanner.h"

namespace korvel {

ScanResult scan_text(dos::Stream& source, uint64_t size, std::string_view file_field,
                     const RunSettings& settings, dos::Stream& work_file) {
    return scan_text_by_bytes(source, size, file_field, settings, work_file);
}

}  // namespace korvel
