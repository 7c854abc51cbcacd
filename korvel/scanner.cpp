// SPDX-License-Identifier: BSD-2-Clause
// The identifier scanner: the byte-at-a-time scan, each selected file counted and scanned, and
// the totals.
#include "scanner.h"

#include "run_messages.h"
#include "scan_machine.h"

namespace korvel {

ScanResult scan_text_by_bytes(dos::Stream& source, uint64_t size, std::string_view file_field,
                              const RunSettings& settings, dos::Stream& work_file) {
    // The settings say what to read and the scan holds what to recognise, so both flags are turned
    // round: with settings.comments set, comment delimiters mean nothing and names inside comments
    // are recorded too.
    Scan scan{RecordBuilder(file_field), settings.minimum_name_length, !settings.comments,
              !settings.quotes};
    ScanResult result;
    uint64_t bytes_read = 0;
    for (;;) {
        int byte = source.get();
        // The limit is tested before the count goes up, so size + 1 bytes are examined: with size
        // 10, the eleventh byte arrives at bytes_read 10 and passes, and the twelfth is read but
        // dropped.
        if (byte < 0 || bytes_read > size) break;
        ++bytes_read;
        int current = next_character(scan, byte);
        int folded = current >= 'a' && current <= 'z' ? current - ('a' - 'A') : current;
        if (!scan_character(scan, current, folded, work_file)) {
            result.lines = scan.lines;
            result.written = false;
            return result;
        }
        scan.previous = current;
    }
    result.lines = scan.lines;
    // A name that runs up to the end of the text has no character after it to end it, so it is
    // recorded here.
    if (scan.state == ScanState::identifier && !end_identifier(scan, work_file)) {
        result.written = false;
    }
    return result;
}

bool scan_source_file(dos::Services& services, Pager& pager, const RunSettings& settings,
                      SourceFile& source, dos::Stream& work_file, ScanTotals& totals) {
    // Noted before the scan writes anything, so that cut_back can drop this file's records and
    // keep those of earlier files.
    uint64_t records_start = work_file.written_size();
    auto scan = settings.current_lexer ? scan_text_current : scan_text;
    std::string_view file_field =
        source.record_field.empty() ? source.shown_name : source.record_field;
    ScanResult result = scan(source.stream, source.size, file_field, settings, work_file);
    if (!result.written) return false;
    if (source.stream.read_failed()) {
        could_not(services, Trouble::read_input, source.shown_name);
        source.stream.close();
        // Where the work file cannot be cut, the records stay; the status tells the run failed.
        work_file.cut_back(records_start);
        // The result is still true, so the run goes on to the next file; this one adds nothing to
        // files_read or total_lines.
        totals.source_failed = true;
        return true;
    }
    ++totals.files_read;
    if (settings.per_file_count || source.default_extension) {
        page_count_line(services, pager);
        services.standard_output().print(
            "\n File %.*s -- %lld lines.", static_cast<int>(source.shown_name.size()),
            source.shown_name.data(), static_cast<long long>(result.lines));
    }
    totals.total_lines += result.lines;
    source.stream.close();
    return true;
}

int work_file_write_failed(dos::Services& services, std::string_view work_path) {
    return could_not(services, Trouble::write_work, work_path);
}

RunEnd finish_scanning(dos::Services& services, Pager& pager, const ScanTotals& totals,
                       WorkFiles& files) {
    page_count_line(services, pager);
    services.standard_output().print("\nTotal files: %lld. Total lines: %lld.",
                                     static_cast<long long>(totals.files_read),
                                     static_cast<long long>(totals.total_lines));
    if (!files.work_file) return std::nullopt;  // the check in two passes makes none
    bool closed = files.work_file->close();
    files.work_file.reset();
    // A close that fails counts as a failed write. The stream is already released by then, so
    // files holds no work file on either way out.
    if (!closed) return work_file_write_failed(services, files.work_path);
    return std::nullopt;
}

}  // namespace korvel
