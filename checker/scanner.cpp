// The identifier scanner: a six-state machine over the bytes of one source file.
#include "scanner.h"

#include <algorithm>
#include <array>

#include "name_record.h"

namespace korvel {

namespace {

enum class ScanState { code, identifier, block_comment, line_comment, string, character };

constexpr bool continues_name(int folded) {
    return (folded >= 'A' && folded <= 'Z') || folded == '_' || (folded >= '0' && folded <= '9');
}

// The scan of one file: the state machine's position and the record it fills.
struct Scan {
    RecordBuilder record;
    int minimum;
    bool comment_delimiters;
    bool quote_delimiters;
    ScanState state = ScanState::code;
    int previous = escape_marker;
    size_t length = 0;  // of the identifier in progress
    int64_t lines = 1;
};

// The one place a record is written: the identifier in progress has ended, and it is recorded
// when it is long enough. False when the work file could not take it.
bool end_identifier(Scan& scan, dos::Stream& work_file) {
    bool written = static_cast<int>(scan.length) < scan.minimum ||
                   scan.record.write(scan.length, scan.lines, work_file);
    scan.length = 0;
    scan.state = ScanState::code;
    return written;
}

// State 0: a delimiter opens a comment, a string or a character constant; a letter or "_"
// begins an identifier.
void act_in_code(Scan& scan, int current, int folded) {
    if (folded == '"') {
        if (scan.quote_delimiters) scan.state = ScanState::string;
    } else if (folded == '\'') {
        if (scan.quote_delimiters) scan.state = ScanState::character;
    } else if (folded == '*') {
        if (scan.comment_delimiters && scan.previous == '/') scan.state = ScanState::block_comment;
    } else if (folded == '/') {
        if (scan.comment_delimiters && scan.previous == '/') scan.state = ScanState::line_comment;
    } else if ((folded >= 'A' && folded <= 'Z') || folded == '_') {
        scan.record.written()[0] = static_cast<char>(current);
        scan.record.folded()[0] = static_cast<char>(folded);
        scan.length = 1;
        scan.state = ScanState::identifier;
    }
}

// One examined character; false when a record could not be written.
bool scan_character(Scan& scan, int current, int folded, dos::Stream& work_file) {
    switch (scan.state) {
        case ScanState::identifier:
            if (continues_name(folded)) {
                if (scan.length < name_columns) {
                    scan.record.written()[scan.length] = static_cast<char>(current);
                    scan.record.folded()[scan.length] = static_cast<char>(folded);
                    ++scan.length;
                }
                return true;
            }
            if (!end_identifier(scan, work_file)) return false;
            act_in_code(scan, current, folded);
            return true;
        case ScanState::code:
            act_in_code(scan, current, folded);
            return true;
        case ScanState::block_comment:
            if (current == '/' && scan.previous == '*') scan.state = ScanState::code;
            return true;
        case ScanState::line_comment:
            if (current == '\n') scan.state = ScanState::code;
            return true;
        case ScanState::string:
            if (current == '"') scan.state = ScanState::code;
            return true;
        case ScanState::character:
            if (current == '\'') scan.state = ScanState::code;
            return true;
    }
    return true;
}

// The bytes that, in each state, change nothing but the previous character: no line feed, no
// backslash, nothing that opens or closes anything. A stretch of them is passed over at once.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet inert_bytes(ScanState state) {
    ByteSet inert{};
    for (int byte = 0; byte < 256; ++byte) {
        bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_';
        bool ordinary = byte != '\n' && byte != '\\';
        switch (state) {
            case ScanState::code:
                ordinary = ordinary && !letter && byte != '"' && byte != '\'' && byte != '*' &&
                           byte != '/';
                break;
            case ScanState::identifier:
                ordinary = false;
                break;
            case ScanState::block_comment:
                ordinary = ordinary && byte != '/';
                break;
            case ScanState::line_comment:
                break;
            case ScanState::string:
                ordinary = ordinary && byte != '"';
                break;
            case ScanState::character:
                ordinary = ordinary && byte != '\'';
                break;
        }
        inert[static_cast<size_t>(byte)] = ordinary;
    }
    return inert;
}

constexpr std::array<ByteSet, 6> inert_in_state = {
    inert_bytes(ScanState::code),          inert_bytes(ScanState::identifier),
    inert_bytes(ScanState::block_comment), inert_bytes(ScanState::line_comment),
    inert_bytes(ScanState::string),        inert_bytes(ScanState::character)};

constexpr ByteSet name_bytes = [] {
    ByteSet set{};
    for (int byte = 0; byte < 256; ++byte) {
        set[static_cast<size_t>(byte)] = continues_name(dos::fold(static_cast<char>(byte)));
    }
    return set;
}();

// Passes over the stretch from at that the state machine would only walk through: the inert
// bytes of the state, or the rest of an identifier's characters. Only after a byte that neither
// ends a line nor escapes the next one, as those change how the next byte is taken.
const uint8_t* pass_stretch(Scan& scan, const uint8_t* at, const uint8_t* end) {
    if (scan.previous == '\n' || scan.previous == '\\') return at;
    const uint8_t* start = at;
    if (scan.state == ScanState::identifier) {
        for (; at < end && name_bytes[*at]; ++at) {
            if (scan.length < name_columns) {
                scan.record.written()[scan.length] = static_cast<char>(*at);
                scan.record.folded()[scan.length] = dos::fold(static_cast<char>(*at));
                ++scan.length;
            }
        }
    } else {
        const ByteSet& inert = inert_in_state[static_cast<size_t>(scan.state)];
        while (at < end && inert[*at]) ++at;
    }
    if (at != start) scan.previous = at[-1];
    return at;
}

}  // namespace

ScanResult scan_text(dos::Stream& source, uint64_t size, std::string_view file_field,
                     const RunSettings& settings, dos::Stream& work_file) {
    Scan scan{RecordBuilder(file_field), settings.minimum_name_length, !settings.comments,
              !settings.quotes};
    ScanResult result;
    // At most size + 1 bytes are examined.
    uint64_t left = size == UINT64_MAX ? size : size + 1;
    for (std::span<const uint8_t> block = source.read_block(); !block.empty() && left > 0;
         block = source.read_block()) {
        const uint8_t* at = block.data();
        const uint8_t* end = at + std::min<uint64_t>(block.size(), left);
        left -= static_cast<uint64_t>(end - at);
        while ((at = pass_stretch(scan, at, end)) < end) {
            int current = *at++;
            if (scan.previous == '\n') ++scan.lines;
            if (scan.previous == '\\') current = escape_marker;
            int folded = current >= 'a' && current <= 'z' ? current - ('a' - 'A') : current;
            if (!scan_character(scan, current, folded, work_file)) {
                result.lines = scan.lines;
                result.written = false;
                return result;
            }
            scan.previous = current;
        }
    }
    result.lines = scan.lines;
    if (scan.state == ScanState::identifier && !end_identifier(scan, work_file)) {
        result.written = false;
    }
    return result;
}

ScanResult scan_text_by_bytes(dos::Stream& source, uint64_t size, std::string_view file_field,
                              const RunSettings& settings, dos::Stream& work_file) {
    Scan scan{RecordBuilder(file_field), settings.minimum_name_length, !settings.comments,
              !settings.quotes};
    ScanResult result;
    uint64_t bytes_read = 0;
    for (;;) {
        int current = source.get();
        if (current < 0 || bytes_read > size) break;
        ++bytes_read;
        if (scan.previous == '\n') ++scan.lines;
        if (scan.previous == '\\') current = escape_marker;
        int folded = current >= 'a' && current <= 'z' ? current - ('a' - 'A') : current;
        if (!scan_character(scan, current, folded, work_file)) {
            result.lines = scan.lines;
            result.written = false;
            return result;
        }
        scan.previous = current;
    }
    result.lines = scan.lines;
    if (scan.state == ScanState::identifier && !end_identifier(scan, work_file)) {
        result.written = false;
    }
    return result;
}

bool scan_source_file(dos::Services& services, Pager& pager, const RunSettings& settings,
                      SourceFile& source, dos::Stream& work_file, ScanTotals& totals) {
    uint64_t records_start = work_file.written_size();
    ScanResult result =
        scan_text(source.stream, source.size, source.shown_name, settings, work_file);
    if (!result.written) return false;
    if (source.stream.read_failed()) {
        services.standard_output().print("\n** Could not read input file %.*s **",
                                         static_cast<int>(source.shown_name.size()),
                                         source.shown_name.data());
        services.explain_failure();
        source.stream.close();
        // Where the work file cannot be cut, the records stay; the status tells the run failed.
        work_file.cut_back(records_start);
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
    services.standard_output().print("\n** Could not write work file %.*s **",
                                     static_cast<int>(work_path.size()), work_path.data());
    services.explain_failure();
    return 1;
}

RunEnd finish_scanning(dos::Services& services, Pager& pager, const ScanTotals& totals,
                       WorkFiles& files) {
    page_count_line(services, pager);
    services.standard_output().print("\nTotal files: %lld. Total lines: %lld.",
                                     static_cast<long long>(totals.files_read),
                                     static_cast<long long>(totals.total_lines));
    bool closed = files.work_file->close();
    files.work_file.reset();
    if (!closed) return work_file_write_failed(services, files.work_path);
    return std::nullopt;
}

}  // namespace korvel
