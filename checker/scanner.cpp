// The identifier scanner: a six-state machine over the bytes of one source file, formatting
// each NameRecord by hand because it runs once per identifier of the whole code base.
#include "scanner.h"

#include <cstring>
#include <string>
#include <vector>

namespace korvel {

namespace {

enum class ScanState { code, identifier, block_comment, line_comment, string, character };

bool continues_name(int folded) {
    return (folded >= 'A' && folded <= 'Z') || folded == '_' || (folded >= '0' && folded <= '9');
}

// One NameRecord under construction: both name fields and the file-name field stay in place,
// the line-number field is rewritten only when the line changes.
class RecordBuilder {
public:
    explicit RecordBuilder(std::string_view found_name) {
        std::string fixed(2 * name_columns + 1, ' ');
        fixed += " -";
        if (found_name.size() < record_file_columns) {
            fixed.append(record_file_columns - found_name.size(), ' ');
        }
        fixed += found_name;
        line_field_ = fixed.size();
        buffer_.assign(fixed.begin(), fixed.end());
        buffer_.resize(line_field_ + digits_room);
    }

    char* folded() { return buffer_.data(); }
    char* written() { return buffer_.data() + name_columns + 1; }

    // Blank-pads both names after their first length characters and writes the record.
    bool write(size_t length, int64_t line, dos::Stream& work_file) {
        std::memset(folded() + length, ' ', name_columns - length);
        std::memset(written() + length, ' ', name_columns - length);
        if (line != line_) set_line(line);
        return work_file.write(std::string_view(buffer_.data(), record_size_));
    }

private:
    static constexpr size_t digits_room = 24;

    void set_line(int64_t line) {
        char digits[digits_room];
        size_t count = 0;
        uint64_t value = static_cast<uint64_t>(line);
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char* field = buffer_.data() + line_field_;
        size_t width = count < record_line_columns ? record_line_columns : count;
        std::memset(field, ' ', width - count);
        for (size_t position = width - count; count > 0; ++position)
            field[position] = digits[--count];
        field[width] = '\n';
        record_size_ = line_field_ + width + 1;
        line_ = line;
    }

    std::vector<char> buffer_;
    size_t line_field_ = 0;
    size_t record_size_ = 0;
    int64_t line_ = -1;
};

}  // namespace

ScanResult scan_text(dos::Stream& source, uint64_t size, std::string_view found_name,
                     const RunSettings& settings, dos::Stream& work_file) {
    RecordBuilder record(found_name);
    char* folded_name = record.folded();
    char* written_name = record.written();
    const int minimum = settings.minimum_name_length;
    const bool comment_delimiters = !settings.comments;
    const bool quote_delimiters = !settings.quotes;

    ScanResult result;
    ScanState state = ScanState::code;
    int previous = escape_marker;
    uint64_t bytes_read = 0;
    size_t length = 0;
    for (;;) {
        int current = source.get();
        if (current < 0 || bytes_read > size) break;
        ++bytes_read;
        if (previous == '\n') ++result.lines;
        if (previous == '\\') current = escape_marker;
        int folded = current >= 'a' && current <= 'z' ? current - ('a' - 'A') : current;
        switch (state) {
            case ScanState::identifier:
                if (continues_name(folded)) {
                    if (length < name_columns) {
                        written_name[length] = static_cast<char>(current);
                        folded_name[length] = static_cast<char>(folded);
                        ++length;
                    }
                    break;
                }
                if (static_cast<int>(length) >= minimum &&
                    !record.write(length, result.lines, work_file)) {
                    result.written = false;
                    return result;
                }
                length = 0;
                state = ScanState::code;
                [[fallthrough]];
            case ScanState::code:
                if (folded == '"') {
                    if (quote_delimiters) state = ScanState::string;
                } else if (folded == '\'') {
                    if (quote_delimiters) state = ScanState::character;
                } else if (folded == '*') {
                    if (comment_delimiters && previous == '/') state = ScanState::block_comment;
                } else if (folded == '/') {
                    if (comment_delimiters && previous == '/') state = ScanState::line_comment;
                } else if ((folded >= 'A' && folded <= 'Z') || folded == '_') {
                    written_name[0] = static_cast<char>(current);
                    folded_name[0] = static_cast<char>(folded);
                    length = 1;
                    state = ScanState::identifier;
                }
                break;
            case ScanState::block_comment:
                if (current == '/' && previous == '*') state = ScanState::code;
                break;
            case ScanState::line_comment:
                if (current == '\n') state = ScanState::code;
                break;
            case ScanState::string:
                if (current == '"') state = ScanState::code;
                break;
            case ScanState::character:
                if (current == '\'') state = ScanState::code;
                break;
        }
        previous = current;
    }
    if (state == ScanState::identifier && static_cast<int>(length) >= minimum &&
        !record.write(length, result.lines, work_file)) {
        result.written = false;
    }
    return result;
}

bool scan_source_file(dos::Services& services, Pager& pager, const RunSettings& settings,
                      SourceFile& source, dos::Stream& work_file, ScanTotals& totals) {
    uint64_t records_start = work_file.written_size();
    ScanResult result =
        scan_text(source.stream, source.size, source.found_name, settings, work_file);
    if (!result.written) return false;
    if (source.stream.read_failed()) {
        services.standard_output().print("\n** Could not read input file %.*s **",
                                         static_cast<int>(source.found_name.size()),
                                         source.found_name.data());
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
            "\n File %.*s -- %lld lines.", static_cast<int>(source.found_name.size()),
            source.found_name.data(), static_cast<long long>(result.lines));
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
