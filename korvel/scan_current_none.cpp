// SPDX-License-Identifier: BSD-2-Clause
// The scan of /L in a build without today's lexical rules (KORVEL_CURRENT_LEXER OFF, as the DOS
// build has it): the classic scan.
#include "scanner.h"

namespace korvel {

ScanResult scan_text_current(dos::Stream& source, uint64_t size, std::string_view file_field,
                             const RunSettings& settings, dos::Stream& work_file) {
    return scan_text(source, size, file_field, settings, work_file);
}

}  // namespace korvel
